# File and folder transfer (both directions), shared by the host and the viewer.
set(_files ${CMAKE_CURRENT_LIST_DIR}/src/files)
target_sources(zavlink_app PRIVATE
  ${_files}/memory_link.cpp
  ${_files}/disk.cpp
  ${_files}/save.cpp
  ${_files}/offer.cpp
  ${_files}/send.cpp
  ${_files}/viewer_items.cpp
  ${_files}/viewer_send.cpp
  ${_files}/host_receive.cpp
  ${_files}/host_send.cpp
  ${_files}/p2p_link.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_wire zavc_p2p)

zavc_test(files_save_tests SOURCES ${_files}/tests/save_test.cpp LIBS zavlink_app LABELS unit)
zavc_test(files_offer_tests SOURCES ${_files}/tests/offer_test.cpp LIBS zavlink_app LABELS unit)
zavc_test(files_offer_limit_tests SOURCES ${_files}/tests/offer_limit_test.cpp LIBS zavlink_app LABELS slow TIMEOUT 300)
zavc_test(files_send_tests SOURCES ${_files}/tests/send_test.cpp LIBS zavlink_app LABELS unit)
zavc_test(files_host_tests SOURCES ${_files}/tests/host_test.cpp LIBS zavlink_app LABELS unit)
zavc_test(files_viewer_tests SOURCES ${_files}/tests/viewer_test.cpp LIBS zavlink_app LABELS unit)
zavc_test(files_quic_tests SOURCES ${_files}/tests/quic_test.cpp LIBS zavlink_app zavc_p2p_testing LABELS e2e TIMEOUT 180)
zavc_fuzz(fuzz_files_entry_path SOURCES ${_files}/tests/entry_path_fuzz.cpp ${_files}/save.cpp ${_files}/disk.cpp
  LIBS zavc_wire zavc_core)
if(ZAVC_FUZZ)
  target_include_directories(fuzz_files_entry_path PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
endif()
if(ZAVC_TESTS)
  # The viewer of the two-process test runs as a program of its own.
  add_executable(files_e2e_viewer ${_files}/tests/e2e_viewer.cpp)
  target_link_libraries(files_e2e_viewer PRIVATE zavlink_app zavc_p2p_testing)
  # The shared test helpers (header only for this program; it has its own main).
  target_include_directories(files_e2e_viewer PRIVATE ${CMAKE_SOURCE_DIR}/libs/core/testing)
  zavc_test(files_process_tests SOURCES ${_files}/tests/process_test.cpp LIBS zavlink_app zavc_p2p_testing LABELS e2e TIMEOUT 180)
  target_compile_definitions(files_process_tests PRIVATE FILES_E2E_VIEWER="$<TARGET_FILE:files_e2e_viewer>")
  add_dependencies(files_process_tests files_e2e_viewer)
endif()

# The host's direct pairing handler (label zavc/pair/1).
target_sources(zavlink_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/host/pairing_direct.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_net zavc_p2p)

zavc_test(host_pairing_direct_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/host/pairing_direct_test.cpp
  LIBS zavlink_app LABELS e2e TIMEOUT 120)
if(TARGET host_pairing_direct_tests)
  target_include_directories(host_pairing_direct_tests PRIVATE ${CMAKE_SOURCE_DIR}/libs/net/tests)
endif()

zavc_test(pairing_connect_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/host/pairing_connect_test.cpp
  LIBS zavlink_app LABELS e2e TIMEOUT 120)
if(TARGET pairing_connect_tests)
  target_include_directories(pairing_connect_tests PRIVATE ${CMAKE_SOURCE_DIR}/libs/net/tests)
endif()

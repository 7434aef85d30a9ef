# Pairing: envelopes, the viewer's and the host's handshake, the server path.
target_sources(zavc_net PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_direct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pairing_serve.cpp)
target_link_libraries(zavc_net PUBLIC zavc_proto zavc_sign PRIVATE zavc_wire)
# Kept out of unity batches: its bytes_of() is also pairing_viewer.cpp's.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/pairing_host.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Two pairing ends over loopback, for this folder's tests and the host's.
add_library(zavc_net_testing INTERFACE)
target_include_directories(zavc_net_testing INTERFACE ${CMAKE_CURRENT_LIST_DIR}/testing)
target_link_libraries(zavc_net_testing INTERFACE zavc_net)

zavc_test(net_pairing_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/pairing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/pairing_stream_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/wake_test.cpp
  LIBS zavc_net_testing zavc_p2p_testing)

zavc_fuzz(fuzz_net_pairing SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/pairing_fuzz.cpp LIBS zavc_net)

zavc_test(net_node_pairing_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/node_pairing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/node_register_test.cpp
  LIBS zavc_net zavc_server_testing LABELS e2e)

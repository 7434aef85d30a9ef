# The host's direct pairing handler (label zavc/pair/1).
target_sources(zavlink_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/host/pairing_direct.cpp)

zavc_test(host_pairing_direct_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/host/pairing_direct_test.cpp
  LIBS zavlink_host zavc_net_testing LABELS e2e TIMEOUT 120)

zavc_test(pairing_connect_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/host/pairing_connect_test.cpp
  LIBS zavlink_host zavc_net_testing LABELS e2e TIMEOUT 120)

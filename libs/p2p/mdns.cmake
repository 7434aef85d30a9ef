# Local-network discovery over multicast DNS.
target_sources(zavc_p2p PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/mdns.cpp)
if(ZAVC_TESTS)
  zavc_test(p2p_mdns_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mdns_test.cpp LIBS zavc_p2p LABELS e2e)
endif()
zavc_fuzz(fuzz_p2p_mdns SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/mdns_fuzz.cpp LIBS zavc_p2p)

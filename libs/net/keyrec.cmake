# The direct-IP key record read by typed address (the listener is in node.cmake).
target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/keyrec_fetch.cpp)

zavc_test(net_keyrec_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/keyrec_test.cpp LIBS zavc_net LABELS e2e)

# The direct-IP key record: the host's listener and the viewer's reader.
target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/keyrec.cpp ${CMAKE_CURRENT_LIST_DIR}/src/keyrec_fetch.cpp)

zavc_test(net_keyrec_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/keyrec_test.cpp LIBS zavc_net LABELS e2e)

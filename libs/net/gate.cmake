# The admission gate between pairing and the host's session start.
target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/gate.cpp)
target_link_libraries(zavc_net PUBLIC zavc_sign)

zavc_test(net_gate_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/gate_test.cpp LIBS zavc_net)

# Connecting to a host: targets, the fallback code, the viewer's connect flow.
target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/connect_target.cpp ${CMAKE_CURRENT_LIST_DIR}/src/connect_flow.cpp)

zavc_test(net_connect_target_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/connect_target_test.cpp LIBS zavc_net)

# The device key file.
target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/identity.cpp)
target_link_libraries(zavc_net PUBLIC zavc_sign zavc_p2p)

zavc_test(net_identity_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/identity_test.cpp LIBS zavc_net)

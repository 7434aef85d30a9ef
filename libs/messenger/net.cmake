# The engine's NetPort over the network node: a library of its own so that
# the engine itself does not depend on the node.
add_library(zavc_messenger_net STATIC src/net_port.cpp)
target_include_directories(zavc_messenger_net PUBLIC include)
target_link_libraries(zavc_messenger_net PUBLIC zavc_messenger zavc_net)

zavc_test(messenger_mail_e2e_tests SOURCES tests/mail_e2e_test.cpp
  LIBS zavc_messenger_net zavc_server_testing LABELS e2e TIMEOUT 180)

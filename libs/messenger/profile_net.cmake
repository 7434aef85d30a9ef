# The messenger's profile requests and card fetch pass; and its network port
# over a running node, in a library of its own so that the messenger itself
# does not depend on the network node.
target_sources(zavc_messenger PRIVATE src/profile_net.cpp)

add_library(zavc_messenger_net STATIC src/profile_net_node.cpp)
target_link_libraries(zavc_messenger_net PUBLIC zavc_messenger zavc_net)

zavc_test(messenger_profile_net_tests SOURCES tests/profile_net_test.cpp LIBS zavc_messenger LABELS unit)

# The messenger's profile requests and card fetch pass (over the NetPort of
# net.cmake when the device runs a node).
target_sources(zavc_messenger PRIVATE src/profile_net.cpp)

zavc_test(messenger_profile_net_tests SOURCES tests/profile_net_test.cpp LIBS zavc_messenger LABELS unit)
# The server's presence and profile replies as the client takes them.
zavc_fuzz(fuzz_social_replies SOURCES fuzz/social_replies_fuzz.cpp LIBS zavc_messenger zavc_net)

# The profile cache and profiles.json.
target_sources(zavc_messenger PRIVATE src/profiles.cpp)
target_link_libraries(zavc_messenger PUBLIC zavc_proto zavc_sign)

zavc_test(messenger_profiles_tests SOURCES tests/profiles_test.cpp LIBS zavc_messenger LABELS unit)

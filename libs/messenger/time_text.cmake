# Russian time texts; the local zone's offset comes from the platform layer.
target_sources(zavc_messenger PRIVATE src/time_text.cpp)
target_link_libraries(zavc_messenger PUBLIC zavc_proto PRIVATE zavc_platform)

zavc_test(messenger_time_text_tests SOURCES tests/time_text_test.cpp LIBS zavc_messenger LABELS unit)

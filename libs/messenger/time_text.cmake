# Russian time texts.
target_sources(zavc_messenger PRIVATE src/time_text.cpp)
target_link_libraries(zavc_messenger PUBLIC zavc_proto)

zavc_test(messenger_time_text_tests SOURCES tests/time_text_test.cpp LIBS zavc_messenger LABELS unit)

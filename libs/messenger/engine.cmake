# The messenger engine: store files, user operations, receiving, sending and sync.
target_sources(zavc_messenger PRIVATE src/store.cpp src/engine.cpp src/user_ops.cpp src/apply.cpp src/voice_files.cpp
                                      src/receive.cpp src/send.cpp src/sync.cpp src/request.cpp
                                      src/request_channel.cpp)
target_link_libraries(zavc_messenger PUBLIC zavc_proto zavc_sign)

zavc_test(messenger_store_tests SOURCES tests/store_test.cpp LIBS zavc_messenger LABELS unit)
if(ZAVC_TESTS)
  # The scripted network of the engine and request tests.
  add_library(zavc_messenger_testing STATIC tests/fake_net.cpp)
  target_link_libraries(zavc_messenger_testing PUBLIC zavc_messenger zavc_test_main)
endif()
zavc_test(messenger_engine_tests SOURCES tests/engine_test.cpp LIBS zavc_messenger_testing LABELS unit)
zavc_test(messenger_request_tests SOURCES tests/request_test.cpp LIBS zavc_messenger_testing LABELS unit)
zavc_fuzz(fuzz_messenger_mail SOURCES fuzz/mail_fuzz.cpp LIBS zavc_messenger)

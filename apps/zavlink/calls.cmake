# Calls: the process-wide call hub, rosters, the call's voice path and the
# program's call audio (provider choice, shared outputs, test recordings).
target_sources(zavlink_app PRIVATE
  src/audio/call_audio.cpp
  src/calls/hub.cpp src/calls/roster.cpp src/calls/voice.cpp src/calls/link.cpp src/calls/session_call.cpp
  src/calls/quic_port.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_audio zavc_wire zavc_p2p)

if(ZAVC_TESTS)
  zavc_test(calls_tests
    SOURCES src/calls/tests/hub_test.cpp src/calls/tests/roster_test.cpp src/calls/tests/voice_test.cpp
            src/calls/tests/session_call_test.cpp src/calls/tests/link_test.cpp src/audio/tests/call_audio_test.cpp
    LIBS zavlink_app
    LABELS unit)
  target_include_directories(calls_tests PRIVATE src/calls/tests)
  # Real-time calls between two hubs with the test tones, in process and
  # over QUIC on loopback.
  zavc_test(calls_loopback_tests
    SOURCES src/calls/tests/loopback_test.cpp
    LIBS zavlink_app
    LABELS e2e)
  target_include_directories(calls_loopback_tests PRIVATE src/calls/tests)
endif()

# The host side of a session: accepting connections, the session start and
# loop, the registry and its operations, the viewer's messages and the
# questions to the person at the host.
target_sources(zavlink_app PRIVATE
  src/host/texts.cpp src/host/session.cpp src/host/messages.cpp src/host/workers.cpp
  src/host/session_start.cpp src/host/session_loop.cpp src/host/viewer_messages.cpp src/host/questions.cpp
  src/host/operations.cpp src/host/accept.cpp src/host/call_port.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_net zavc_p2p zavc_sign zavc_audio)

zavc_test(host_session_tests SOURCES tests/host/session_e2e_test.cpp LIBS zavlink_app zavc_p2p_testing LABELS e2e TIMEOUT 120)
if(TARGET host_session_tests)
  target_include_directories(host_session_tests PRIVATE ${CMAKE_SOURCE_DIR}/libs/p2p/tests tests)
endif()

zavc_test(host_core_tests SOURCES tests/host/host_core_test.cpp LIBS zavlink_app)

# Sessions with the call port on a call hub and the test tones (real time).
zavc_test(host_call_tests SOURCES tests/host/call_port_test.cpp LIBS zavlink_app zavc_p2p_testing LABELS e2e TIMEOUT 120)
if(TARGET host_call_tests)
  target_include_directories(host_call_tests PRIVATE ${CMAKE_SOURCE_DIR}/libs/p2p/tests tests src/calls/tests)
endif()

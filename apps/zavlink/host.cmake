# The host side of a session: accepting connections, the session start and
# loop, the registry and its operations, the viewer's messages and the
# questions to the person at the host.
add_library(zavlink_host STATIC
  src/host/texts.cpp src/host/session.cpp src/host/messages.cpp src/host/workers.cpp
  src/host/session_start.cpp src/host/session_loop.cpp src/host/viewer_messages.cpp src/host/questions.cpp
  src/host/operations.cpp src/host/accept.cpp src/host/call_port.cpp)
target_include_directories(zavlink_host PUBLIC src)
target_link_libraries(zavlink_host PUBLIC zavlink_clip zavc_calls zavc_session_calls zavc_files
  zavc_core zavc_net zavc_p2p zavc_sign zavc_audio zavc_proto)

# 300 s: one case runs 204 sessions one after another, over two minutes
# under the sanitizers on a loaded machine.
zavc_test(host_session_tests SOURCES tests/host/session_e2e_test.cpp LIBS zavlink_host zavc_p2p_testing LABELS e2e TIMEOUT 300)

zavc_test(host_core_tests SOURCES tests/host/host_core_test.cpp LIBS zavlink_host)

# Sessions with the call port on a call hub and the test tones (real time).
zavc_test(host_call_tests SOURCES tests/host/call_port_test.cpp LIBS zavlink_host zavc_session_calls_testing zavc_p2p_testing
  LABELS e2e TIMEOUT 120)

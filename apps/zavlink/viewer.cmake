# The viewer session: connect, frame loop, host messages, send queue, end.
target_sources(zavlink_app PRIVATE
  src/viewer/call_state.cpp
  src/viewer/connect.cpp
  src/viewer/frame_loop.cpp
  src/viewer/host_messages.cpp
  src/viewer/peer_link.cpp
  src/viewer/records.cpp
  src/viewer/session.cpp
  src/viewer/session_tasks.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_p2p zavc_wire zavc_codec zavc_proto)

zavc_test(viewer_unit_test
  SOURCES src/viewer/tests/peer_link_test.cpp
          src/viewer/tests/host_messages_test.cpp
          src/viewer/tests/send_loop_test.cpp
  LIBS zavlink_app
  LABELS unit)
zavc_test(viewer_loopback_test
  SOURCES src/viewer/tests/frame_loop_test.cpp
          src/viewer/tests/session_test.cpp
          src/viewer/tests/connect_test.cpp
  LIBS zavlink_app zavc_p2p_testing
  LABELS e2e)

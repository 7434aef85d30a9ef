# The host's worker threads of a session (screen capture and encoding, the
# frames around shared areas, remote input with the owner watcher).
target_sources(zavlink_host PRIVATE
  src/host/capture_control.cpp src/host/capture_plan.cpp src/host/capture.cpp src/host/capture_x11.cpp
  src/host/frames.cpp src/host/host_state.cpp src/host/input.cpp src/host/owner_activity.cpp src/host/prompt_guard.cpp
  src/host/thread_clock.cpp)
target_link_libraries(zavlink_host PUBLIC zavc_platform zavc_codec zavc_wire)
# picture_hash reads every captured byte.
zavc_hot_sources(src/host/capture_plan.cpp)

zavc_test(host_parts_tests SOURCES
  tests/host/capture_plan_test.cpp tests/host/capture_control_test.cpp tests/host/capture_loop_test.cpp
  tests/host/frames_test.cpp tests/host/input_test.cpp tests/clip/clip_test.cpp
  LIBS zavlink_host)

# Each test case runs in its own process with a private Xvfb.
zavc_test(host_parts_x11_tests SOURCES
  tests/host/capture_x11_test.cpp tests/host/input_x11_test.cpp tests/clip/clip_x11_test.cpp
  LIBS zavlink_host zavc_platform_x11_fixture zavc_codec LABELS x11)
# Kept out of unity batches: after the host tests' `using namespace zavc::host`,
# their `using namespace zavc` makes `test::` ambiguous.
set_source_files_properties(tests/clip/clip_test.cpp tests/clip/clip_x11_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

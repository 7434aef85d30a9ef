# The host's picture pipeline: per-picture stage costs and the capture thread
# as a session runs it (needs an X server on $DISPLAY).
add_executable(bench_host_pipeline ${CMAKE_CURRENT_LIST_DIR}/host_pipeline_bench.cpp)
target_link_libraries(bench_host_pipeline PRIVATE zavlink_host benchmark::benchmark)
# The host's CPU while it shows a still screen (or a ticking clock) to one
# viewer, the viewer in a child process (needs an X server on $DISPLAY).
add_executable(bench_host_cpu ${CMAKE_CURRENT_LIST_DIR}/host_cpu.cpp)
target_link_libraries(bench_host_cpu PRIVATE zavlink_host zavc_viewer)
# The screen of bench/session_cpu.py: a still page, optionally with a small
# window ticking once a second (needs an X server on $DISPLAY).
find_package(X11 REQUIRED)
add_executable(bench_screen_painter ${CMAKE_CURRENT_LIST_DIR}/screen_painter.cpp)
target_link_libraries(bench_screen_painter PRIVATE X11::X11)

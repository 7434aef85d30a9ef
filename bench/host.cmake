# The host's picture pipeline: per-picture stage costs and the capture thread
# as a session runs it (needs an X server on $DISPLAY).
add_executable(bench_host_pipeline ${CMAKE_CURRENT_LIST_DIR}/host_pipeline_bench.cpp)
target_link_libraries(bench_host_pipeline PRIVATE zavlink_host benchmark::benchmark)
# The host's CPU while it shows a still screen (or a ticking clock) to one
# viewer, the viewer in a child process (needs an X server on $DISPLAY).
add_executable(bench_host_cpu ${CMAKE_CURRENT_LIST_DIR}/host_cpu.cpp)
target_link_libraries(bench_host_cpu PRIVATE zavlink_host zavc_viewer)

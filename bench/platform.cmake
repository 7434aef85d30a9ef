# Capture timings (needs an X server on $DISPLAY; scripts/test-env.sh gives one).
add_executable(bench_platform_capture platform_capture_bench.cpp)
target_link_libraries(bench_platform_capture PRIVATE zavc_platform benchmark::benchmark)

# Media stage timings at 1920×1080: scaling, colour conversion, H.264 and JPEG.
add_executable(bench_media ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp)
target_link_libraries(bench_media PRIVATE zavc_codec zavc_codec_testing zavc_wire benchmark::benchmark)

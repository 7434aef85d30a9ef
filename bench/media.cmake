# Media stage timings at 1920×1080: scaling, colour conversion, H.264 and JPEG.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_BENCH_OPENH264 REQUIRED IMPORTED_TARGET openh264)
pkg_check_modules(ZAVC_BENCH_LIBAV REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale)
add_executable(bench_media ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp)
target_link_libraries(bench_media PRIVATE zavc_codec zavc_codec_testing zavc_wire benchmark::benchmark
  PkgConfig::ZAVC_BENCH_OPENH264 PkgConfig::ZAVC_BENCH_LIBAV)

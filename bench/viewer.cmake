# Glass-to-glass latency and frame rate of a viewer session on loopback
# (needs an X server on $DISPLAY; scripts/test-env.sh gives one).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_BENCH_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(bench_viewer_latency ${CMAKE_CURRENT_LIST_DIR}/viewer_latency.cpp)
target_link_libraries(bench_viewer_latency PRIVATE zavc_viewer zavc_p2p_testing zavc_platform PkgConfig::ZAVC_BENCH_X11)

# JPEG wrappers (TurboJPEG): encode RGBA, decode to RGB24.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
target_sources(zavc_wire PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/jpeg.cpp)
target_link_libraries(zavc_wire PUBLIC PkgConfig::TURBOJPEG)

zavc_test(wire_jpeg_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/jpeg_test.cpp LIBS zavc_wire LABELS unit)
zavc_fuzz(fuzz_jpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/jpeg_fuzz.cpp LIBS zavc_wire)

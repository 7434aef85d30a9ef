# Screen capture, frame slot, display and window lists (X11). The X
# libraries and the shared X plumbing live here for every X11 fragment.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_X11 REQUIRED IMPORTED_TARGET x11 xext xrandr xfixes xtst xcomposite xdamage)
target_sources(zavc_platform PRIVATE
  src/x11.cpp src/x11_windows.cpp src/dict.cpp src/displays_logic.cpp src/displays.cpp src/display_watch.cpp
  src/frame_slot.cpp src/capture.cpp src/capture_damage.cpp src/capture_content.cpp)
target_link_libraries(zavc_platform PRIVATE PkgConfig::ZAVC_X11)
zavc_hot_sources(src/frame_slot.cpp)

if(ZAVC_TESTS)
  # The X11 tests, here and elsewhere, start a private Xvfb each.
  add_library(zavc_platform_x11_fixture STATIC testing/x11_fixture.cpp testing/x_server.cpp)
  target_include_directories(zavc_platform_x11_fixture PUBLIC testing)
  target_link_libraries(zavc_platform_x11_fixture PUBLIC PkgConfig::ZAVC_X11 zavc_test_main)
endif()

zavc_test(platform_capture_tests SOURCES tests/frame_slot_test.cpp tests/displays_test.cpp tests/capture_damage_test.cpp
  LIBS zavc_platform)
if(TARGET platform_capture_tests)
  target_include_directories(platform_capture_tests PRIVATE src)
endif()
zavc_test(platform_capture_x11_tests SOURCES tests/capture_x11_test.cpp tests/displays_x11_test.cpp
  LIBS zavc_platform zavc_platform_x11_fixture LABELS x11)

# The click-through frame around shared screen areas.
target_sources(zavc_platform PRIVATE src/frame.cpp)

zavc_test(platform_frame_x11_tests SOURCES tests/frame_x11_test.cpp
  LIBS zavc_platform zavc_platform_x11_fixture LABELS x11)
zavc_test(platform_frame_tests SOURCES tests/frame_test.cpp LIBS zavc_platform)

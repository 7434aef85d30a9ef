# Input injection (XTest) and the key tables.
target_sources(zavc_platform PRIVATE src/input.cpp src/input_x11.cpp src/input_keymap.cpp)

zavc_test(platform_input_tests SOURCES tests/input_test.cpp LIBS zavc_platform)
zavc_test(platform_input_x11_tests SOURCES tests/input_x11_test.cpp
  LIBS zavc_platform zavc_platform_x11_fixture LABELS x11)

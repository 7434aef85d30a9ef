# The desktop clipboard (X11 CLIPBOARD selection, UTF-8 text).
target_sources(zavc_platform PRIVATE src/clipboard_x11.cpp)

zavc_test(platform_clipboard_x11_tests SOURCES tests/clipboard_x11_test.cpp
  LIBS zavc_platform zavc_platform_x11_fixture LABELS x11)

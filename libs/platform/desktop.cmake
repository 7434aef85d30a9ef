# Folders, notifications, opening paths, helper processes, the start-up
# error report and the bundle copy.
target_sources(zavc_platform PRIVATE src/desktop.cpp src/install.cpp)

zavc_test(platform_desktop_tests SOURCES tests/desktop_test.cpp tests/install_test.cpp LIBS zavc_platform)

# The viewer's session window: its controller and registry, the facade the
# QML window binds to, and the pure logic behind them.
# Qt's imported targets are local to the folder that finds them.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
if(ZAVC_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  zavc_qt_test_without_paths()
endif()
set_property(TARGET zavlink_app PROPERTY AUTOMOC ON)
target_sources(zavlink_app PRIVATE
  src/ui/session_window/logic.cpp
  src/ui/session_window/session_window.hpp
  src/ui/session_window/session_window.cpp
  src/ui/session_window/controller.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_ui)

zavc_test(session_window_logic_test
  SOURCES src/ui/session_window/tests/logic_test.cpp
  LIBS zavlink_app
  LABELS unit)
zavc_test(session_window_ui_test
  SOURCES src/ui/session_window/tests/window_test.cpp
          src/ui/session_window/tests/controller_test.cpp
  LIBS zavlink_app zavc_ui_testing
  LABELS ui)

# The real program on one X display against a console host on another.
zavc_test(session_window_e2e_test
  SOURCES src/ui/session_window/tests/two_display_e2e_test.cpp
          src/ui/session_window/tests/x_displays.cpp
  LIBS zavlink_app zavc_server_testing zavc_ui_testing zavc_platform_x11_fixture util X11
  LABELS e2e x11 ui
  TIMEOUT 240)
if(TARGET session_window_e2e_test)
  zavc_define_program_path(session_window_e2e_test ZAVLINK_BINARY zavlink)
  add_dependencies(session_window_e2e_test zavlink)
endif()

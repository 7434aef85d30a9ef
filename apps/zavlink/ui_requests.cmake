# The host's question windows: connection request, call and control prompt,
# incoming files; the request handler with the trusted list; the hooks.
# Qt's imported targets are local to the folder that found them.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
if(ZAVC_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  zavc_qt_test_without_paths()
endif()
target_sources(zavlink_app PRIVATE
  src/ui/requests/texts.cpp src/ui/requests/handler.cpp src/ui/requests/questions.cpp
  src/ui/requests/install.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_ui zavc_account)

zavc_test(ui_requests_tests
  SOURCES src/ui/requests/tests/texts_test.cpp src/ui/requests/tests/handler_test.cpp
  LIBS zavlink_app
  LABELS unit)
if(TARGET zavc_ui_testing)
  zavc_test(ui_requests_window_tests
    SOURCES src/ui/requests/tests/windows_test.cpp src/ui/requests/tests/questions_test.cpp
    LIBS zavlink_app zavc_ui_testing
    LABELS ui)
  zavc_test(ui_requests_x11_tests
    SOURCES src/ui/requests/tests/x11_test.cpp
    LIBS zavlink_app zavc_ui_testing
    LABELS x11 ui)
endif()

# The windowed program as the host, console viewers and a local server as
# processes, the windows clicked with xdotool.
zavc_test(ui_requests_e2e_test
  SOURCES src/ui/requests/tests/e2e_test.cpp
  LIBS zavlink_app zavc_server_testing zavc_platform_x11_fixture util X11
  LABELS e2e x11 ui
  TIMEOUT 300)
if(TARGET ui_requests_e2e_test)
  zavc_define_program_path(ui_requests_e2e_test ZAVLINK_BINARY zavlink)
  add_dependencies(ui_requests_e2e_test zavlink)
endif()

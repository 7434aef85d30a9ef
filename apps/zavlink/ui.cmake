# The windowed program: the main window's controllers (src/ui/main_window)
# and the windowed run (src/gui) that zavlink starts without --console.
# Qt's imported targets are visible per folder: the program links them
# through zavc_ui, so this folder looks them up too.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
if(ZAVC_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  zavc_qt_test_without_paths()
endif()
target_sources(zavlink_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/ui/main_window/home_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ui/main_window/connect_controller.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_messenger zavc_net)

zavc_test(main_window_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ui/main_window/tests/home_logic_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/ui/main_window/tests/connect_controller_test.cpp
  LIBS zavlink_app
  LABELS unit)

# The windowed run: node, connect port, the session stand-in and gui::run.
target_sources(zavlink_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/ui/main_window/flash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/connect_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/session_standin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/window_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gui/window_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ui/main_window/home_binding.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_ui)

# The windowed program in-process against a local server and a console host.
zavc_test(window_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/gui/tests/window_e2e_test.cpp
  LIBS zavlink_app zavc_server_testing zavc_ui_testing util zavc_platform_x11_fixture
  LABELS e2e x11 ui
  TIMEOUT 240)
if(TARGET window_e2e_test)
  zavc_define_program_path(window_e2e_test ZAVLINK_BINARY zavlink)
  add_dependencies(window_e2e_test zavlink)
endif()

# The run's unhandled window actions against their list (one per line).
zavc_test(standin_actions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/gui/tests/standin_actions_test.cpp
  LIBS zavlink_app zavc_server_testing zavc_ui_testing
  LABELS e2e ui)
if(TARGET standin_actions_test)
  set(_zavc_standin_list ${CMAKE_CURRENT_LIST_DIR}/src/gui/tests/standin_actions.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zavc_standin_list})
  file(STRINGS ${_zavc_standin_list} _zavc_standin_actions)
  list(JOIN _zavc_standin_actions " " _zavc_standin_actions)
  # The list's words, not its path: a path would differ in CI's clone.
  target_compile_definitions(standin_actions_test PRIVATE ZAVC_STANDIN_ACTIONS="${_zavc_standin_actions}")
endif()

# The pairing's known viewers: the trusted list and the pins.
zavc_test(known_viewers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/gui/tests/known_viewers_test.cpp
  LIBS zavlink_app
  LABELS unit)

# The home page's handlers on a facade (Qt, offscreen).
zavc_test(main_window_binding_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ui/main_window/tests/home_binding_test.cpp
  LIBS zavlink_app zavc_ui_testing
  LABELS ui)

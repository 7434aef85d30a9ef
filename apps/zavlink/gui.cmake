# The windowed run (src/gui): runtime, host sessions, main window, the list
# of area controllers, the network start, the event loop and the shutdown.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(zavlink_gui STATIC
  src/gui/network.cpp src/gui/id_cache.cpp src/gui/run.cpp src/gui/scene_graph.cpp src/gui/window_actions.cpp)
target_include_directories(zavlink_gui PUBLIC src)
target_link_libraries(zavlink_gui PUBLIC zavlink_area zavlink_settings zavlink_main zavlink_host zavc_viewer zavc_net zavc_ui
  PRIVATE zavc_platform_qt Qt6::Widgets zavc_account)

zavc_test(gui_unit_test
  SOURCES src/gui/tests/id_cache_test.cpp src/gui/tests/close_rule_test.cpp src/gui/tests/refuse_all_test.cpp
  LIBS zavlink_gui
  LABELS unit)
zavc_test(gui_window_test
  SOURCES src/gui/tests/window_actions_test.cpp src/gui/tests/scene_graph_test.cpp
  LIBS zavlink_gui zavc_ui_testing
  LABELS ui)
# Its own process: the scene graph test needs no window made before it.
zavc_test(gui_window_show_test
  SOURCES src/gui/tests/window_show_test.cpp
  LIBS zavlink_gui zavc_ui_testing
  LABELS ui)

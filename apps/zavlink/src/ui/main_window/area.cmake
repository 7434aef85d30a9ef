# The main window's area: the home page's rules and binding, the connect
# card's controller and its port over the node, the area's controller.
zavlink_ui_area(main_window
  SOURCES home_logic.cpp connect_controller.cpp connect_port.cpp home_binding.cpp main_window_area.cpp
  LIBS zavlink_area zavlink_main zavlink_settings zavc_viewer zavc_messenger zavc_net zavc_account_forms zavc_ui)

zavc_test(main_window_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/home_logic_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/connect_controller_test.cpp
  LIBS zavlink_ui_main_window zavlink_area_testing
  LABELS unit)

# The home page's handlers on a facade (Qt, offscreen).
zavc_test(main_window_binding_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/home_binding_test.cpp
  LIBS zavlink_ui_main_window zavlink_area_testing zavc_ui_testing
  LABELS ui)

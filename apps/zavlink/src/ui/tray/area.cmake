# The tray icon's menu: its content (pure) and the area that keeps it.
zavlink_ui_area(tray
  SOURCES menu.cpp tray_area.cpp
  LIBS zavlink_area zavlink_settings zavlink_host zavc_platform zavc_platform_qt zavc_ui Qt6::Widgets)

zavc_test(ui_tray_menu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/menu_test.cpp
  LIBS zavlink_ui_tray
  LABELS unit)

if(TARGET zavc_ui_testing)
  zavc_test(ui_tray_open_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/open_test.cpp
    LIBS zavlink_ui_tray zavc_ui_testing
    LABELS ui)
endif()

# The real program on a private X server with a tray: the direct-IP switch
# through the settings page, and a session ended from the tray's menu.
zavc_test(ui_tray_ip_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ip_tray_e2e_test.cpp
  LIBS zavlink_ui_tray zavlink_settings zavc_account zavc_net zavc_server_testing zavc_platform_x11_fixture util X11
       Qt6::Gui
  LABELS e2e x11 ui
  TIMEOUT 300
  # Its cases with a PortLock take turns at the console port 7844 in CTest too.
  LOCKS console_port=PortLock)
if(TARGET ui_tray_ip_e2e_test)
  zavc_define_program_path(ui_tray_ip_e2e_test ZAVLINK_BINARY zavlink)
  add_dependencies(ui_tray_ip_e2e_test zavlink)
endif()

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

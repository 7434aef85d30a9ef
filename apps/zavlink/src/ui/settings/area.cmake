# The settings page: its rules, and the handlers that write settings.txt.
zavlink_ui_area(settings
  SOURCES logic.cpp settings_area.cpp
  LIBS zavlink_area zavlink_settings zavc_messenger zavc_net zavc_platform zavc_platform_qt zavc_ui)

zavc_test(ui_settings_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp
  LIBS zavlink_ui_settings
  LABELS unit)
if(TARGET zavc_ui_testing)
  zavc_test(ui_settings_binding_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/binding_test.cpp
    LIBS zavlink_ui_settings zavc_ui_testing zavlink_area_testing
    LABELS ui)
endif()

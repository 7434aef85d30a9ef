# The host's session panel: the window while others see or control this
# computer, its controller and the plain rules behind it. The facade is libs/ui's.
zavlink_ui_area(panel
  SOURCES logic.cpp panel_core.cpp placement.cpp panel_call.cpp panel_chat.cpp panel_controller.cpp prefs_store.cpp
          panel_area.cpp
  LIBS zavlink_area zavlink_settings zavlink_host zavc_platform zavc_account_forms zavc_calls zavc_messenger zavc_ui)

zavc_test(ui_panel_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/prefs_test.cpp
  LIBS zavlink_ui_panel zavlink_area_testing
  LABELS unit)
if(TARGET zavc_ui_testing)
  zavc_test(ui_panel_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controller_test.cpp
    LIBS zavlink_ui_panel zavlink_area_testing zavc_ui_testing
    LABELS ui)
endif()

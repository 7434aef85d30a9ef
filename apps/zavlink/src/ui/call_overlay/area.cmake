# The call overlay: the floating list of who is in the call, its 200 ms tick
# (speaker lists to the legs, the rows, the place from the settings).
zavlink_ui_area(call_overlay
  SOURCES logic.cpp overlay_controller.cpp overlay_area.cpp
  LIBS zavlink_area zavlink_settings zavc_account zavc_calls zavc_platform zavc_ui)

zavc_test(ui_call_overlay_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp
  LIBS zavlink_ui_call_overlay
  LABELS unit
  GROUP ui_small_windows)
if(TARGET zavc_ui_testing)
  zavc_test(ui_call_overlay_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controller_test.cpp
    LIBS zavlink_ui_call_overlay zavc_ui_testing
    LABELS ui
    GROUP ui_small_windows)
endif()

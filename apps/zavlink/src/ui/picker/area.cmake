# The share picker: the window in which the host picks a display or a program
# window to show, its controller (listing, thumbnails, refresh) and the
# openers for the host sessions. The facade is libs/ui's.
zavlink_ui_area(picker
  SOURCES logic.cpp picker_controller.cpp toast_controller.cpp picker_area.cpp
  LIBS zavlink_area zavlink_host zavc_platform zavc_account_forms zavc_ui)

zavc_test(ui_picker_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp
  LIBS zavlink_ui_picker
  LABELS unit)
if(TARGET zavc_ui_testing)
  zavc_test(ui_picker_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controller_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/toast_test.cpp
    LIBS zavlink_ui_picker zavc_ui_testing
    LABELS ui)
endif()

# The call view's controller: the call shown in the main window, its
# header, chat and actions, over the session windows and the host sessions.
zavlink_ui_area(calls
  SOURCES logic.cpp call_core.cpp call_ui.cpp call_pass.cpp chat.cpp share.cpp stage_keys.cpp lifecycle.cpp calls_area.cpp host_call.cpp outgoing_call.cpp
  LIBS zavlink_area zavlink_host zavlink_settings zavc_calls zavc_ui zavc_account zavc_messenger zavc_net zavc_files zavc_platform)

zavc_test(ui_calls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/call_ui_test.cpp
  LIBS zavlink_ui_calls zavlink_area_testing zavc_ui_testing
  LABELS unit ui)

if(TARGET zavc_ui_testing)
  zavc_test(ui_calls_area_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/calls_area_test.cpp
    LIBS zavlink_ui_calls zavlink_model zavc_ui_testing zavc_calls_testing
    LABELS ui)
endif()

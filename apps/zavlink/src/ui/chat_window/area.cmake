# The host's session chat window: its rows, the rows of files being sent,
# the unread count while its user closed it, and the sends.
zavlink_ui_area(chat_window
  SOURCES chat_controller.cpp chat_area.cpp file_events.cpp
  LIBS zavlink_area zavlink_host zavc_account zavc_platform zavc_sign zavc_ui)

if(TARGET zavc_ui_testing)
  zavc_test(ui_chat_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/chat_controller_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/file_events_test.cpp
    LIBS zavlink_ui_chat_window zavc_ui_testing
    LABELS ui
    GROUP ui_small_windows)
endif()

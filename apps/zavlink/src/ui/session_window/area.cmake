# The viewer's session windows: one controller per window composing its parts
# (the call, its sound, input, files, picture and chat, the own screen, the
# host's events), the list the run owns, and the pure logic behind them. The
# facade is libs/ui's.
zavlink_ui_area(session_window
  SOURCES logic.cpp placement.cpp window_controller.cpp picture.cpp input.cpp host_events.cpp chat.cpp files.cpp own_share.cpp
          session_windows.cpp call_audio.cpp call.cpp call_sound.cpp viewer_call.cpp host_share.cpp
  LIBS zavlink_area zavlink_settings zavlink_clip zavc_calls zavc_session_calls zavc_files zavc_viewer zavc_wire zavc_p2p zavc_platform zavc_account_forms zavc_ui)

zavc_test(session_window_logic_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp
  LIBS zavlink_ui_session_window zavlink_area_testing
  LABELS unit)
# Watching back a peer that shows its screen: names, address, connection.
zavc_test(own_share_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/own_share_test.cpp
  LIBS zavlink_ui_session_window zavlink_area_testing zavc_p2p_testing
  LABELS unit)
if(TARGET own_share_test)
  target_include_directories(own_share_test PRIVATE ${PROJECT_SOURCE_DIR}/libs/viewer/tests)
endif()

# The session window's call rows.
zavc_test(call_rows_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/call_rows_test.cpp
  LIBS zavlink_ui_session_window zavlink_area_testing
  LABELS unit)

# A session window's compact form kept in settings.txt.
zavc_test(compact_setting_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/compact_setting_test.cpp
  LIBS zavlink_ui_session_window zavlink_area_testing
  LABELS unit)
zavc_test(session_window_ui_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/controller_test.cpp
  LIBS zavlink_ui_session_window zavlink_area_testing zavc_ui_testing
  LABELS ui
  # A window case saw an extra viewed-size message after earlier cases in
  # the same process.
  PROCESS_PER_CASE)

# The host's question windows: connection request, call and control prompt,
# incoming files; the request handler with the trusted list; the area's
# controller.
zavlink_ui_area(requests
  SOURCES texts.cpp handler.cpp questions.cpp install.cpp trusted_setting.cpp requests_area.cpp
  LIBS zavlink_area zavlink_settings zavlink_host zavc_ui zavc_account zavc_messenger zavc_net)

zavc_test(ui_requests_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/texts_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/handler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/trusted_setting_test.cpp
  LIBS zavlink_ui_requests zavlink_area_testing
  LABELS unit)
if(TARGET zavc_ui_testing)
  zavc_test(ui_requests_window_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/windows_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/questions_test.cpp
    LIBS zavlink_ui_requests zavc_ui_testing
    LABELS ui)
  zavc_test(ui_requests_x11_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/x11_test.cpp
    LIBS zavlink_ui_requests zavc_ui_testing
    LABELS x11 ui
    SHARED_DISPLAY)
endif()

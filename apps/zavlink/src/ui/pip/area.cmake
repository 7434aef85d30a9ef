# Picture-in-picture: a viewer's session window puts the peer's screen into
# a small window above the others and takes it back.
zavlink_ui_area(pip
  SOURCES pip_controller.cpp pip_area.cpp
  LIBS zavlink_area zavc_platform zavc_account_forms zavc_ui)

if(TARGET zavc_ui_testing)
  zavc_test(ui_pip_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/pip_test.cpp
    LIBS zavlink_ui_pip zavc_ui_testing
    LABELS ui
    GROUP ui_small_windows)
endif()

# Update checks: their schedule and what each answer shows.
zavlink_ui_area(update
  SOURCES checks.cpp
  LIBS zavlink_area zavlink_settings zavc_update zavc_ui)

zavc_test(ui_update_checks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/checks_test.cpp
  LIBS zavlink_ui_update
  LABELS unit)

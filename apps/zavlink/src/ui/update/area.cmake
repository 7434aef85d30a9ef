# Update checks: their schedule, what each answer shows, the download and
# the installation.
zavlink_ui_area(update
  SOURCES checks.cpp site.cpp update_area.cpp
  LIBS zavlink_area zavlink_settings zavc_update zavc_account zavc_net zavc_platform zavc_ui)

# Test builds may check manifests with a key of their own: a local update
# site signs with a key made for the test. Release builds trust only the
# built-in key.
option(ZAVC_UPDATE_KEY "Let ZAVC_UPDATE_KEY replace the update key (test builds)" OFF)
if(ZAVC_UPDATE_KEY)
  target_compile_definitions(zavlink_ui_update PUBLIC ZAVC_UPDATE_KEY_FROM_ENV)
endif()

zavc_test(ui_update_checks_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/checks_test.cpp
  LIBS zavlink_ui_update
  LABELS unit)
if(TARGET zavc_ui_testing)
  zavc_test(ui_update_binding_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/binding_test.cpp
    LIBS zavlink_ui_update zavc_ui_testing zavlink_area_testing
    LABELS ui)
endif()

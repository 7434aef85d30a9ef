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

# The real program from a bundle folder against the local update site: the
# dialog, "Обновить", the swap and the new bundle's start; from ./run.sh's
# start with a published build, and the refusals.
zavc_test(ui_update_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/e2e_test.cpp
  LIBS zavlink_ui_update zavc_server_testing zavc_server_update_site zavc_sign zavc_platform_x11_fixture util X11
  LABELS e2e x11 ui
  TIMEOUT 300
  SHARED_DISPLAY)
if(TARGET ui_update_e2e_test)
  zavc_define_program_path(ui_update_e2e_test ZAVLINK_BINARY zavlink)
  zavc_define_program_path(ui_update_e2e_test ZAVC_PUBLISH zavc-publish)
  add_dependencies(ui_update_e2e_test zavlink zavc-publish zavc-server)
endif()

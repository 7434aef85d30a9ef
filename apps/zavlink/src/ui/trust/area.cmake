# The trusted-devices page: its rows, removing trust, changing rights and
# the administrator-mode grants; the area's controller.
zavlink_ui_area(trust
  SOURCES logic.cpp trust_area.cpp
  LIBS zavlink_area zavlink_host zavc_ui zavc_account zavc_messenger)

zavc_test(ui_trust_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/trust_area_test.cpp
  LIBS zavlink_ui_trust zavc_ui_testing
  LABELS unit ui)

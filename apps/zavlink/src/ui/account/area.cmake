# The account section of the profile page: sign-in, the account's devices,
# sign-out, deleting the account and the address-book synchronisation.
zavlink_ui_area(account
  SOURCES logic.cpp ops.cpp account_area.cpp
  LIBS zavlink_area zavlink_main zavc_ui zavc_account zavc_messenger zavc_net)

zavc_test(ui_account_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/account_area_test.cpp
  LIBS zavlink_ui_account zavc_ui_testing
  LABELS unit ui)

# The contacts, session-history and profile pages: their rules, their
# handlers on the main window and the area's controller.
zavlink_ui_area(contacts
  SOURCES contacts_logic.cpp contacts_binding.cpp history_logic.cpp history_binding.cpp contacts_area.cpp
  LIBS zavlink_area zavc_ui zavc_account zavc_messenger zavc_messenger_net zavc_net)

zavc_test(ui_contacts_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/contacts_logic_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/history_logic_test.cpp
  LIBS zavlink_ui_contacts
  LABELS unit)
if(TARGET zavc_ui_testing)
  zavc_test(ui_contacts_binding_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/contacts_binding_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/history_binding_test.cpp
    LIBS zavlink_ui_contacts zavc_ui_testing
    LABELS ui)
endif()

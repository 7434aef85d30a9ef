# The mail feature of the rendezvous service: SQLite mailboxes, statuses per
# item, new-mail pushes, pages and acknowledgements, fault switches.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_MAIL_SQLITE REQUIRED IMPORTED_TARGET sqlite3)

add_library(zavc_server_mail STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/mail/mail_store.cpp ${CMAKE_CURRENT_LIST_DIR}/src/mail/mail_service.cpp)
target_include_directories(zavc_server_mail PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(zavc_server_mail PUBLIC zavc_core zavc_proto PRIVATE PkgConfig::ZAVC_MAIL_SQLITE)

zavc_test(mail_service_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mail_service_test.cpp
  LIBS zavc_server_mail PkgConfig::ZAVC_MAIL_SQLITE LABELS unit)

# The HTTPS account API as a library the server program mounts: accounts,
# sessions, device links and the sealed address book, stored in SQLite.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_ACCT_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(ZAVC_ACCT_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ZAVC_ACCT_ARGON2 REQUIRED IMPORTED_TARGET libargon2)
find_package(OpenSSL 3 REQUIRED COMPONENTS SSL Crypto)

add_library(zavc_server_account STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/account_store.cpp ${CMAKE_CURRENT_LIST_DIR}/src/account_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/account_guard.cpp)
target_include_directories(zavc_server_account PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(zavc_server_account PUBLIC zavc_core zavc_sign
  PRIVATE zavc_account PkgConfig::ZAVC_ACCT_HTTPLIB PkgConfig::ZAVC_ACCT_SQLITE PkgConfig::ZAVC_ACCT_ARGON2
          OpenSSL::SSL OpenSSL::Crypto)

zavc_test(account_api_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/account_api_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/account_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/account_db_test.cpp
  LIBS zavc_server_account zavc_account zavc_server_mail PkgConfig::ZAVC_ACCT_SQLITE
  LABELS e2e)
zavc_test(account_guard_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/account_guard_test.cpp LIBS zavc_server_account)

# Account requests past the JSON parser, answered without a socket.
zavc_fuzz(fuzz_server_account_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/account_requests_fuzz.cpp
  LIBS zavc_server_account PkgConfig::ZAVC_ACCT_HTTPLIB)

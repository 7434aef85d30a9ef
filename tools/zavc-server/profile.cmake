# The profile feature ("profile/1") as a library the rendezvous service's
# request switch calls: set, get and search, with avatars, in SQLite.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_PROFILE_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
find_package(ICU REQUIRED COMPONENTS uc)

add_library(zavc_server_profile STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/profile/profile_rules.cpp ${CMAKE_CURRENT_LIST_DIR}/src/profile/profile_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/profile/profile_service.cpp)
target_include_directories(zavc_server_profile PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(zavc_server_profile PUBLIC zavc_core zavc_proto
  PRIVATE zavc_sign zavc_wire zavc_account_forms ICU::uc PkgConfig::ZAVC_PROFILE_SQLITE)

zavc_test(profile_service_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/profile_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/profile_service_test.cpp
  LIBS zavc_server_profile zavc_wire zavc_sign zavc_account_forms LABELS unit)

zavc_test(profile_e2e_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/profile_e2e_test.cpp
  LIBS zavc_server_profile zavc_messenger_net zavc_server_testing LABELS e2e TIMEOUT 120)

zavc_fuzz(fuzz_profile_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/profile_requests_fuzz.cpp
  LIBS zavc_server_profile zavc_proto)

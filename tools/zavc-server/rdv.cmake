# The rendezvous service (zavc/rdv/1) as a library the server program mounts.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_RDV_SQLITE REQUIRED IMPORTED_TARGET sqlite3)

add_library(zavc_server_rdv STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/rdv/rdv_service.cpp ${CMAKE_CURRENT_LIST_DIR}/src/rdv/rdv_store.cpp)
target_include_directories(zavc_server_rdv PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(zavc_server_rdv PUBLIC zavc_core zavc_p2p zavc_server_mail PRIVATE zavc_proto zavc_sign PkgConfig::ZAVC_RDV_SQLITE)

zavc_test(rdv_node_tests SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/rdv_node_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/rdv_route_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rdv_hostile_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/rdv_local_test.cpp
  LIBS zavc_server_rdv zavc_server_testing zavc_p2p_testing
  LABELS e2e TIMEOUT 120)

# Requests of peers straight into the handlers: the whole service, and its
# mail boxes alone.
zavc_fuzz(fuzz_server_rdv_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/rdv_requests_fuzz.cpp
  LIBS zavc_server_rdv zavc_proto zavc_sign)
zavc_fuzz(fuzz_server_mail_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/mail_requests_fuzz.cpp
  LIBS zavc_server_mail zavc_proto)

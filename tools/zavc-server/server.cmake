# The server program: its QUIC endpoint with a table of protocol services,
# the HTTPS front with the relay and the account API behind it, the update
# site, fault switches, and the command line.
add_library(zavc_server_program STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/program/server.cpp ${CMAKE_CURRENT_LIST_DIR}/src/program/cli.cpp)
target_include_directories(zavc_server_program PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src/program)
target_link_libraries(zavc_server_program PUBLIC zavc_core zavc_p2p zavc_relay_server zavc_server_account zavc_server_update_site)

add_executable(zavc-server ${CMAKE_CURRENT_LIST_DIR}/src/program/main.cpp ${CMAKE_CURRENT_LIST_DIR}/src/program/rdv_mount.cpp)
target_link_libraries(zavc-server PRIVATE zavc_server_program zavc_server_rdv zavc_server_profile)

# The tests of the front's limits speak HTTP and TLS from chosen source addresses.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_SERVER_CURL REQUIRED IMPORTED_TARGET libcurl)
zavc_test(zavc_server_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/server_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/server_guard_test.cpp
  LIBS zavc_server_program zavc_account zavc_server_testing PkgConfig::ZAVC_SERVER_CURL OpenSSL::SSL LABELS e2e TIMEOUT 120)

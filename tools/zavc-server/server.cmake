# The server program: its QUIC endpoint with a table of protocol services,
# the HTTPS front with the relay and the account API behind it, the update
# site, fault switches, and the command line.
# The front's following of the requests it hands on, apart for its fuzz target.
add_library(zavc_server_front STATIC ${CMAKE_CURRENT_LIST_DIR}/src/program/front_requests.cpp)
target_include_directories(zavc_server_front PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src/program)
target_link_libraries(zavc_server_front PUBLIC zavc_core)
zavc_fuzz(fuzz_server_front_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/front_requests_fuzz.cpp
  LIBS zavc_server_front)

add_library(zavc_server_program STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/program/server.cpp ${CMAKE_CURRENT_LIST_DIR}/src/program/cli.cpp)
target_include_directories(zavc_server_program PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src/program)
target_link_libraries(zavc_server_program PUBLIC zavc_core zavc_p2p zavc_relay_server zavc_server_account zavc_server_update_site
  zavc_server_front)

add_executable(zavc-server ${CMAKE_CURRENT_LIST_DIR}/src/program/main.cpp ${CMAKE_CURRENT_LIST_DIR}/src/program/rdv_mount.cpp)
target_link_libraries(zavc-server PRIVATE zavc_server_program zavc_server_rdv zavc_server_profile)

# The tests of the front's limits speak HTTP and TLS from chosen source addresses.
zavc_test(zavc_server_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/server_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/server_guard_test.cpp
  LIBS zavc_server_program zavc_account zavc_server_testing OpenSSL::SSL LABELS e2e TIMEOUT 120)

# The static update site: latest.json, its signature and the release files
# from one folder over HTTPS with a certificate made at start.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
if(NOT TARGET PkgConfig::SODIUM)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()

add_library(zavc_server_update_site STATIC ${CMAKE_CURRENT_LIST_DIR}/src/update_site.cpp)
target_include_directories(zavc_server_update_site PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(zavc_server_update_site PUBLIC zavc_core zavc_update
  PRIVATE zavc_p2p PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto PkgConfig::SODIUM)

# Publishes a build on a local update site: the version stamp of a program
# file, the archive and the signed manifest (scripts/publish-update.sh).
add_executable(zavc-publish ${CMAKE_CURRENT_LIST_DIR}/src/publish_main.cpp)
target_link_libraries(zavc-publish PRIVATE zavc_server_update_site zavc_update zavc_core)

zavc_test(update_site_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/update_site_test.cpp
  LIBS zavc_server_update_site zavc_update PkgConfig::SODIUM OpenSSL::SSL LABELS e2e)

# scripts/start-local.sh: the values it exports, and the ports it keeps so
# that a running device and its update client find the restarted server
# (the device notices the loss on its own timings, tens of seconds).
zavc_test(start_local_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/start_local_test.cpp
  LIBS zavc_server_testing zavc_account zavc_update LABELS e2e TIMEOUT 300)

# Test support for whoever runs the server program against a node: the
# program as a child process, loopback node settings, and clients of its
# HTTPS front from chosen addresses.
if(ZAVC_TESTS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZAVC_SERVER_TESTING_CURL REQUIRED IMPORTED_TARGET libcurl)
  find_package(OpenSSL 3 REQUIRED COMPONENTS SSL)
  add_library(zavc_server_testing STATIC
    ${CMAKE_CURRENT_LIST_DIR}/testing/server_process.cpp ${CMAKE_CURRENT_LIST_DIR}/testing/nodes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testing/front_client.cpp)
  target_include_directories(zavc_server_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR}/testing)
  target_link_libraries(zavc_server_testing PUBLIC zavc_net PRIVATE zavc_sign zavc_test_main
    PkgConfig::ZAVC_SERVER_TESTING_CURL OpenSSL::SSL)
  zavc_define_program_path(zavc_server_testing ZAVC_SERVER_BIN zavc-server)
  # Every test linking this one runs the program: build it first.
  add_dependencies(zavc_server_testing zavc-server)

  # Attacks for the figures of the front's, the accounts' and the mail
  # boxes' guards, run against whichever zavc-server program is named (see
  # the file); not a test case. Its figures are a Release build's: as the
  # benchmarks, the sanitizer build makes it only when asked (and the test
  # main its support brings there would clash with its own).
  add_executable(zavc_server_hostile_figures ${CMAKE_CURRENT_LIST_DIR}/tests/hostile_figures.cpp)
  target_link_libraries(zavc_server_hostile_figures PRIVATE zavc_server_testing zavc_net zavc_p2p)
  if(ZAVC_SANITIZE)
    set_target_properties(zavc_server_hostile_figures PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()

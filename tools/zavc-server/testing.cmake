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
endif()

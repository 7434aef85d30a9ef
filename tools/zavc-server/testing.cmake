# Test support for whoever runs the server program against a node: the
# program as a child process and loopback node settings.
if(ZAVC_TESTS)
  add_library(zavc_server_testing STATIC
    ${CMAKE_CURRENT_LIST_DIR}/testing/server_process.cpp ${CMAKE_CURRENT_LIST_DIR}/testing/nodes.cpp)
  target_include_directories(zavc_server_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR}/testing)
  target_link_libraries(zavc_server_testing PUBLIC zavc_net PRIVATE zavc_sign zavc_test_main)
  zavc_define_program_path(zavc_server_testing ZAVC_SERVER_BIN zavc-server)
  # Every test linking this one runs the program: build it first.
  add_dependencies(zavc_server_testing zavc-server)
endif()

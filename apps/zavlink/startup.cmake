# Start-up: command line, the start-up sequence and the zavlink executable.
target_sources(zavlink_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/main/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/main/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/main/entry_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/main/server_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/main/print_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/main/selftest_runner.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_platform zavc_net)

add_executable(zavlink ${CMAKE_CURRENT_LIST_DIR}/src/zavlink.cpp)
target_link_libraries(zavlink PRIVATE zavlink_app)

zavc_test(zavlink_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/main/tests/options_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/main/tests/server_config_test.cpp
  LIBS zavlink_app
  LABELS unit)
zavc_test(zavlink_binary_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/main/tests/binary_test.cpp
  LIBS zavlink_app zavc_server_testing
  LABELS e2e)
if(TARGET zavlink_binary_test)
  target_compile_definitions(zavlink_binary_test PRIVATE ZAVLINK_BINARY="$<TARGET_FILE:zavlink>")
  add_dependencies(zavlink_binary_test zavlink)
endif()

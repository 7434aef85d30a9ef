# Start-up: command line, the start-up sequence and the zavlink executable.
target_sources(zavlink_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/main/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/main/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/main/entry_points.cpp)
target_link_libraries(zavlink_app PUBLIC zavc_platform)

add_executable(zavlink ${CMAKE_CURRENT_LIST_DIR}/src/zavlink.cpp)
target_link_libraries(zavlink PRIVATE zavlink_app)

zavc_test(zavlink_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/main/tests/options_test.cpp
  LIBS zavlink_app
  LABELS unit)
zavc_test(zavlink_binary_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/main/tests/binary_test.cpp
  LIBS zavlink_app
  LABELS e2e)
target_compile_definitions(zavlink_binary_test PRIVATE ZAVLINK_BINARY="$<TARGET_FILE:zavlink>")
add_dependencies(zavlink_binary_test zavlink)

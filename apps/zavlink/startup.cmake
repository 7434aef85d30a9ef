# Start-up: command line, the start-up sequence, the service server's
# address, the device ID print-out; and the zavlink executable.
add_library(zavlink_main STATIC
  src/main/options.cpp src/main/startup.cpp src/main/server_config.cpp src/main/print_id.cpp src/main/own_name.cpp
  src/main/display.cpp)
target_include_directories(zavlink_main PUBLIC src)
target_link_libraries(zavlink_main PUBLIC zavc_core zavc_platform zavc_net zavc_sign zavc_update PRIVATE X11)

add_executable(zavlink src/zavlink.cpp)
target_link_libraries(zavlink PRIVATE zavlink_app)

zavc_test(zavlink_startup_test
  SOURCES src/main/tests/options_test.cpp src/main/tests/server_config_test.cpp src/main/tests/own_name_test.cpp
          src/main/tests/display_test.cpp
  LIBS zavlink_main
  LABELS unit)

# The console front end (--console): start-up, command loop, prompts and
# the console viewer.
add_library(zavlink_console STATIC
  src/console/texts.cpp src/console/prompts.cpp src/console/viewer.cpp src/console/console.cpp)
target_include_directories(zavlink_console PUBLIC src)
target_link_libraries(zavlink_console PUBLIC zavlink_main zavlink_host zavc_viewer zavc_files
  zavc_core zavc_net zavc_p2p zavc_platform zavc_proto zavc_sign PRIVATE zavc_account)

zavc_test(console_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/texts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/prompts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/viewer_wait_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/pty_process_test.cpp
  LIBS zavlink_console
  LABELS unit)

# Two consoles and a local server as processes; the hosts show an X display.
# 300 s: a case took over 90 s on two busy CPUs under the sanitizers.
zavc_test(console_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/two_process_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/x11_pattern.cpp
  LIBS zavlink_console zavc_server_testing zavc_platform_x11_fixture util X11
  LABELS e2e x11
  TIMEOUT 300
  # Its cases with a PortLock take turns at the console port 7844 in CTest too.
  LOCKS console_port=PortLock)
if(TARGET console_e2e_test)
  zavc_define_program_path(console_e2e_test ZAVLINK_BINARY zavlink)
  add_dependencies(console_e2e_test zavlink)
endif()

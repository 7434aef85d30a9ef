# The console front end (--console): start-up, command loop, prompts and
# the console viewer.
target_sources(zavlink_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/console/texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/console/prompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/console/viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/console/console.cpp)

zavc_test(console_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/texts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/prompts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/viewer_wait_test.cpp
  LIBS zavlink_app
  LABELS unit)

# Two consoles and a local server as processes; the hosts show an X display.
zavc_test(console_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/two_process_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/console/tests/x11_pattern.cpp
  LIBS zavlink_app zavc_server_testing util X11
  LABELS e2e x11
  TIMEOUT 120)
if(TARGET console_e2e_test)
  target_compile_definitions(console_e2e_test PRIVATE ZAVLINK_BINARY="$<TARGET_FILE:zavlink>")
  add_dependencies(console_e2e_test zavlink)
endif()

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

# The --selftest scenario: a host and a viewer of this process against the
# service's server, with the runner the composition root calls.
add_library(zavlink_selftest STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/values.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/private_dir.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/owner.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/check_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/secrets.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/call_media.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/check_sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/host_files.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/trees.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/check_folders.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/check_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/check_connect.cpp ${CMAKE_CURRENT_LIST_DIR}/src/selftest/check_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/selftest/check_account.cpp)
target_include_directories(zavlink_selftest PUBLIC src)
target_link_libraries(zavlink_selftest PUBLIC zavlink_main zavlink_console zavlink_host zavc_viewer zavc_files
  zavc_calls zavc_account zavc_messenger zavc_messenger_net zavc_messenger_avatar zavc_audio zavc_net zavc_p2p zavc_platform zavc_sign zavc_core)

zavc_test(selftest_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/selftest/tests/values_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/src/selftest/tests/hooks_trees_test.cpp
  LIBS zavlink_selftest
  LABELS unit)

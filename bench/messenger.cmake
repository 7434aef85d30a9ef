# The messenger page's refresh of a 2,000-message chat: none new against one
# new, UI-thread time per refresh. A gtest program (the engine runs on the
# scripted mail server of the messenger's tests); results are printed.
if(TARGET zavc_messenger_testing AND TARGET zavlink_ui_messenger)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Test)
  add_executable(bench_messenger_refresh ${CMAKE_CURRENT_LIST_DIR}/messenger_refresh.cpp)
  target_link_libraries(bench_messenger_refresh PRIVATE zavlink_ui_messenger zavc_messenger_testing Qt6::Gui)
  target_include_directories(bench_messenger_refresh PRIVATE ${PROJECT_SOURCE_DIR}/libs/messenger/tests)
endif()

# Flicking the page's open 2,000-message chat against a bare text list.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
add_executable(bench_messenger_flick ${CMAKE_CURRENT_LIST_DIR}/messenger_flick.cpp)
target_link_libraries(bench_messenger_flick PRIVATE zavc_ui Qt6::Gui Qt6::Quick)

# The mail path: the caller's time per sent line, a mail flood caught up and a
# chat line's way through the server program on loopback. A gtest program;
# results are printed.
if(TARGET zavc_messenger_testing AND TARGET zavc_server_testing)
  add_executable(bench_messenger_mail ${CMAKE_CURRENT_LIST_DIR}/messenger_mail.cpp)
  target_link_libraries(bench_messenger_mail PRIVATE zavc_messenger_net zavc_messenger_testing zavc_server_testing)
  target_include_directories(bench_messenger_mail PRIVATE ${PROJECT_SOURCE_DIR}/libs/messenger/tests)
endif()

# Enter in the windowed program to the line at another zavlink process, both
# on the server program on loopback. A gtest program; results are printed.
if(TARGET zavlink_app AND TARGET zavc_server_testing AND TARGET zavc_ui_testing)
  find_package(X11 REQUIRED)
  add_executable(bench_messenger_window ${CMAKE_CURRENT_LIST_DIR}/messenger_window.cpp)
  target_link_libraries(bench_messenger_window PRIVATE zavlink_app zavc_server_testing zavc_ui_testing X11::X11 X11::Xtst)
  zavc_define_program_path(bench_messenger_window ZAVLINK_BINARY zavlink)
  add_dependencies(bench_messenger_window zavlink zavc-server)
endif()

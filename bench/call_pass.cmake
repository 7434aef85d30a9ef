# The call view's update pass over unchanged facts (a connected viewer call,
# three participants, a chat of 200 rows) against its peer in the same run:
# the same UiState writes with nothing changed. Prints µs per pass.
if(TARGET zavlink_ui_calls)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
  add_executable(bench_call_pass ${CMAKE_CURRENT_LIST_DIR}/call_pass.cpp)
  target_link_libraries(bench_call_pass PRIVATE zavlink_ui_calls Qt6::Gui)
endif()

# The composition root (src/app): the modes this build has, and the window
# areas the windowed run gets, with the glue between areas that may not see
# each other. zavlink links it and nothing else.
get_property(_areas GLOBAL PROPERTY ZAVLINK_UI_AREAS)
add_library(zavlink_app STATIC src/app/entry_points.cpp src/app/areas.cpp src/app/call_glue.cpp
  src/app/call_legs.cpp src/app/test_call.cpp)
target_include_directories(zavlink_app PUBLIC src)
target_link_libraries(zavlink_app PUBLIC
  zavlink_gui ${_areas} zavlink_main zavlink_console zavlink_host zavlink_clip zavlink_selftest zavc_viewer
  zavc_files zavc_calls)

# The pairing's known viewers: the trusted list and the pins.
zavc_test(known_viewers_test
  SOURCES src/app/tests/known_viewers_test.cpp
  LIBS zavlink_app zavlink_area_testing
  LABELS unit)

# The session panel and the share toast with the chat window, the host's hub
# and the main window's call view.
zavc_test(panel_chat_toast_test
  SOURCES src/app/tests/panel_chat_toast_test.cpp
  LIBS zavlink_app zavc_ui_testing zavlink_area_testing
  LABELS ui)

# The tray's rows of the session windows.
zavc_test(tray_viewers_test
  SOURCES src/app/tests/tray_viewers_test.cpp
  LIBS zavlink_app zavc_ui_testing
  LABELS ui)

# The scripted test call of ZAVC_TEST_CALL and ZAVC_TEST_ATTACH.
zavc_test(test_call_test
  SOURCES src/app/tests/test_call_test.cpp
  LIBS zavlink_app
  LABELS unit
  GROUP calls_e2e)

# Every "Завершить" of the windows ends its call through the call registry.
zavc_test(hang_up_test
  SOURCES src/app/tests/hang_up_test.cpp
  LIBS zavlink_app zavc_ui_testing
  LABELS ui)

# The call view over a real session window: the stage's input, its size
# and the call's end reach the session and back.
zavc_test(call_view_session_test
  SOURCES src/app/tests/call_view_session_test.cpp
  LIBS zavlink_app zavc_ui_testing
  LABELS ui)

# The list of added call participants and its end at the run's end.
zavc_test(call_legs_test
  SOURCES src/app/tests/call_legs_test.cpp
  LIBS zavlink_app zavc_ui_testing
  LABELS ui)

# The end-to-end cases' watchdog.
zavc_test(e2e_watchdog_test
  SOURCES src/app/tests/e2e_watchdog_test.cpp
  LIBS zavlink_app zavc_server_testing zavc_ui_testing
  LABELS unit)

# An end-to-end case file src/app/tests/<name>.cpp against a local server:
# the common libraries, its labels and, unless IN_PROCESS, the program built
# before it and its path as ZAVLINK_BINARY. SOURCES and LIBS add to the common
# ones; DEPENDS names more targets to build first; TIMEOUT (240), LABELS (e2e
# x11 ui), GROUP, SERIAL, SHARED_DISPLAY and LOCKS go to zavc_test.
function(zavlink_e2e_test name)
  cmake_parse_arguments(E "SERIAL;SHARED_DISPLAY;IN_PROCESS" "TIMEOUT;GROUP" "SOURCES;LIBS;DEPENDS;LOCKS;LABELS"
    ${ARGN})
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 240)
  endif()
  if(NOT E_LABELS)
    set(E_LABELS e2e x11 ui)
  endif()
  set(_extra "")
  if(E_GROUP)
    list(APPEND _extra GROUP ${E_GROUP})
  endif()
  if(E_SERIAL)
    list(APPEND _extra SERIAL)
  endif()
  if(E_SHARED_DISPLAY)
    list(APPEND _extra SHARED_DISPLAY)
  endif()
  if(E_LOCKS)
    list(APPEND _extra LOCKS ${E_LOCKS})
  endif()
  zavc_test(${name}
    SOURCES src/app/tests/${name}.cpp ${E_SOURCES}
    LIBS zavlink_app zavc_server_testing zavc_ui_testing util ${E_LIBS}
    LABELS ${E_LABELS}
    TIMEOUT ${E_TIMEOUT}
    ${_extra})
  if(NOT TARGET ${name})
    return()
  endif()
  if(NOT E_IN_PROCESS)
    zavc_define_program_path(${name} ZAVLINK_BINARY zavlink)
    add_dependencies(${name} zavlink)
  endif()
  if(E_DEPENDS)
    add_dependencies(${name} ${E_DEPENDS})
  endif()
endfunction()

# The windowed program in-process against a local server and a console host.
zavlink_e2e_test(window_e2e_test LIBS zavc_platform_x11_fixture SHARED_DISPLAY)

# The windowed program as the host on a private X server, answered with
# xdotool; this process the windowed viewer.
zavlink_e2e_test(windowed_host_e2e_test LIBS zavc_platform_x11_fixture Qt6::Test TIMEOUT 300)

# The account, trusted-devices and file pages in-process against a local
# server with its account API, console viewers as processes.
zavlink_e2e_test(account_pages_e2e_test LIBS Qt6::Test TIMEOUT 300 DEPENDS zavc-server)

# Signed in through the profile page, quit and started again in-process
# against a local server with its account API.
zavlink_e2e_test(account_restart_e2e_test IN_PROCESS DEPENDS zavc-server)

# "Позвонить" on a contact card in-process, a console host answering.
zavlink_e2e_test(contact_call_e2e_test TIMEOUT 300)

# The contacts and history pages in-process against a local server, a
# node with a nick and a console host.
zavlink_e2e_test(contacts_e2e_test)

# The windowed program over a data folder that stops taking writes meanwhile,
# in-process and as a process with a peer writing to it.
zavlink_e2e_test(data_folder_e2e_test LIBS zavc_messenger)

# The messenger page in-process, driven with xdotool, beside two engines.
zavlink_e2e_test(messenger_e2e_test IN_PROCESS LIBS zavc_platform_x11_fixture TIMEOUT 300 GROUP messenger_e2e
  SHARED_DISPLAY)

# The host's panel on a two-monitor desktop and a screen shown back: the
# windowed program as the host on a private X server, this process the viewer.
zavlink_e2e_test(show_back_e2e_test LIBS zavc_platform_x11_fixture TIMEOUT 300)

# A window shared under other windows and monitors that change mid-session:
# the windowed program as the host on a private X server, this process the viewer.
zavlink_e2e_test(host_desktop_e2e_test LIBS zavc_platform_x11_fixture TIMEOUT 300)

# The host's panel and picker beside each other, the frame and a screen mode
# change: the windowed program as the host on a private X server, this
# process the viewer.
zavlink_e2e_test(panel_picker_e2e_test LIBS zavc_platform_x11_fixture TIMEOUT 300)

# The windowed program in-process as the host, a console viewer as a
# process: files dropped on the host's chat window reach the viewer.
zavlink_e2e_test(host_chat_files_e2e_test)

# The windowed program in-process as the host of two trusted console
# viewers: the session panel's line and "Отключить" of each viewer, and the
# trust on a line following the trusted list.
zavlink_e2e_test(panel_viewers_e2e_test)

# The run's unhandled window actions against their list (one per line).
zavc_test(standin_actions_test
  SOURCES src/app/tests/standin_actions_test.cpp
  LIBS zavlink_app zavc_server_testing zavc_ui_testing
  LABELS e2e ui)
if(TARGET standin_actions_test)
  set(_zavc_standin_list ${CMAKE_CURRENT_SOURCE_DIR}/src/app/tests/standin_actions.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zavc_standin_list})
  file(STRINGS ${_zavc_standin_list} _zavc_standin_actions)
  list(JOIN _zavc_standin_actions " " _zavc_standin_actions)
  # The list's words, not its path: a path would differ in CI's clone.
  target_compile_definitions(standin_actions_test PRIVATE ZAVC_STANDIN_ACTIONS="${_zavc_standin_actions}")
endif()

# A call from the windowed program in-process to a console host that
# answers calls by itself.
zavlink_e2e_test(call_e2e_test GROUP calls_e2e)

# A participant added to this computer's calls, ended from the tray's menu.
zavlink_e2e_test(call_leg_e2e_test GROUP calls_e2e)

# A call between two windowed programs on two X displays: B calls A at start,
# A answers with the mouse; talk, chat and hang-up on both. The screen
# helpers are the session window's two-display test's.
zavlink_e2e_test(call_two_displays_e2e_test SOURCES src/ui/session_window/tests/x_displays.cpp
  LIBS zavc_platform_x11_fixture X11 TIMEOUT 300 GROUP calls_e2e SHARED_DISPLAY)

# A call of three on three programs: this process calls one windowed
# program and adds another, each on its own X display; one hangs up.
zavlink_e2e_test(call_three_e2e_test SOURCES src/ui/session_window/tests/x_displays.cpp
  LIBS zavc_platform_x11_fixture X11 TIMEOUT 400 GROUP calls_e2e)

# The real program: closing without the tray, and SIGTERM.
zavlink_e2e_test(tray_run_end_e2e_test LIBS zavc_platform_x11_fixture SHARED_DISPLAY)

# The windowed program as the host, console viewers and a local server as
# processes, the windows clicked with xdotool.
zavlink_e2e_test(request_windows_e2e_test LIBS zavc_platform_x11_fixture X11 TIMEOUT 300 SHARED_DISPLAY)

# The real program as the host of a viewer that floods its call on and off:
# the test is the viewer, pairing by address.
zavlink_e2e_test(call_flood_e2e_test LIBS zavc_platform_x11_fixture X11 TIMEOUT 300)
if(ZAVC_TESTS)
  # What the flooded host's heap holds, read from inside it (see heap_meter.cpp).
  add_library(zavc_heap_meter MODULE src/app/tests/heap_meter.cpp)
  set_target_properties(zavc_heap_meter PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  target_link_libraries(zavc_heap_meter PRIVATE dl pthread)
  add_dependencies(call_flood_e2e_test zavc_heap_meter)
  target_compile_definitions(call_flood_e2e_test PRIVATE ZAVC_HEAP_METER="apps/zavlink/$<TARGET_FILE_NAME:zavc_heap_meter>")
endif()

# The real program on a private X server with a tray: the direct-IP switch
# through the settings page, and a session ended from the tray's menu.
zavlink_e2e_test(ip_tray_e2e_test LIBS zavc_platform_x11_fixture X11 TIMEOUT 300)

# The real program on one X display against a console host on another.
zavlink_e2e_test(session_window_two_displays_e2e_test SOURCES src/ui/session_window/tests/x_displays.cpp
  LIBS zavc_platform_x11_fixture X11)

# The real executable's --selftest against a local server; its hosts show an
# X display. Its steps have time windows of a second or two (pictures, the
# owner's mouse): it runs alone, not beside a full machine of other tests.
zavlink_e2e_test(selftest_e2e_test LIBS zavc_platform_x11_fixture LABELS e2e x11 slow TIMEOUT 300 SERIAL)

# The real program from a bundle folder against the local update site: the
# dialog, "Обновить", the swap and the new bundle's start; from ./run.sh's
# start with a published build, and the refusals.
zavlink_e2e_test(update_e2e_test LIBS zavc_server_update_site zavc_sign zavc_platform_x11_fixture X11 TIMEOUT 300
  SHARED_DISPLAY DEPENDS zavc-publish zavc-server)
if(TARGET update_e2e_test)
  zavc_define_program_path(update_e2e_test ZAVC_PUBLISH zavc-publish)
  foreach(_how abort exit library late)
    string(TOUPPER ${_how} _macro)
    zavc_define_program_path(update_e2e_test ZAVC_BROKEN_${_macro} update_broken_${_how})
    add_dependencies(update_e2e_test update_broken_${_how})
  endforeach()
endif()

# One copy per data folder: two starts with one home on a private X server
# with a tray, a peer writing meanwhile.
zavlink_e2e_test(single_instance_e2e_test LIBS zavc_messenger zavc_platform_x11_fixture LABELS e2e x11 TIMEOUT 300)

# Two consoles and a local server as processes; the hosts show an X display.
# 300 s: a case took over 90 s on two busy CPUs under the sanitizers.
zavlink_e2e_test(console_e2e_test SOURCES src/console/tests/x11_pattern.cpp LIBS zavc_platform_x11_fixture X11
  LABELS e2e x11 TIMEOUT 300)

# Sessions and the server: one outlives it, a relayed one hears its host's
# end, one by "Локальная сеть" never touches it.
zavlink_e2e_test(route_e2e_test LABELS e2e x11 ui TIMEOUT 300)

# A relayed session under a third party that replays the host's pings and
# forwards what comes: a minute on the relay.
zavlink_e2e_test(replay_e2e_test LABELS e2e x11 ui slow TIMEOUT 300)

# The real executable's one-shot paths: exit codes and texts.
zavlink_e2e_test(binary_e2e_test LABELS e2e TIMEOUT 120)

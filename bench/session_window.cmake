# The session window's picture path: 1920×1080 pictures at 60 a second from
# a feeder thread through the picture slot to the window, UI-thread time
# against a window holding only a FrameItem. Offscreen unless
# QT_QPA_PLATFORM says otherwise.
# Qt's imported targets are local to the folder that finds them.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
add_executable(bench_session_present ${CMAKE_CURRENT_LIST_DIR}/session_present.cpp)
target_link_libraries(bench_session_present PRIVATE zavlink_ui_session_window zavc_ui Qt6::Gui Qt6::Quick)

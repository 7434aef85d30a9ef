# The call view's stage: 1920×1080 pictures at 60 a second from a feeder
# thread to UiState's peer picture, UI-thread time against a window holding
# only a FrameItem; and a call chat of 2,000 items (fill, draw, scroll).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
add_executable(bench_call_view ${CMAKE_CURRENT_LIST_DIR}/call_view_present.cpp)
target_link_libraries(bench_call_view PRIVATE zavc_ui Qt6::Gui Qt6::Quick)

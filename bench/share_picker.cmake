# The share picker at 60 windows: the UI thread's time for a listing and for
# a pass of previews, against the same picker with one window.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
add_executable(bench_share_picker ${CMAKE_CURRENT_LIST_DIR}/share_picker.cpp)
target_link_libraries(bench_share_picker PRIVATE zavlink_ui_picker zavc_ui Qt6::Gui Qt6::Quick)

# The contract between the windowed run and the window areas: the context
# the run shares, the network's reports, the controller interface, the
# status flash every area shows its confirmations with.
add_library(zavlink_area STATIC src/area/network_view.cpp
  src/area/host_updates.cpp src/area/screen_monitors.cpp src/area/main_window_moves.cpp src/area/panel_rule.cpp
  src/area/services.cpp src/area/peer_label.cpp)
target_include_directories(zavlink_area PUBLIC src)
# Qt's bare keywords clash with the transfer library's `slots()`.
target_compile_definitions(zavlink_area PUBLIC QT_NO_KEYWORDS)
target_link_libraries(zavlink_area PUBLIC zavlink_model zavlink_main zavlink_host zavc_net zavc_core zavc_platform zavc_ui
  zavc_account_forms Qt6::Core)

# What tests of the areas hand an area in place of the run.
add_library(zavlink_area_testing STATIC src/area/testing/context.cpp)
target_link_libraries(zavlink_area_testing PUBLIC zavlink_area zavlink_model)

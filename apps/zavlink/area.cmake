# The contract between the windowed run and the window areas: the context
# the run shares, the network's reports, the controller interface.
add_library(zavlink_area STATIC src/area/network_view.cpp src/area/host_updates.cpp)
target_include_directories(zavlink_area PUBLIC src)
target_link_libraries(zavlink_area PUBLIC zavlink_main zavlink_host zavc_net zavc_core)

# The clipboard exchange between the two sides of a session.
add_library(zavlink_clip STATIC src/clip/clip.cpp)
target_include_directories(zavlink_clip PUBLIC src)
target_link_libraries(zavlink_clip PUBLIC zavc_core zavc_platform)

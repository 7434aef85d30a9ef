# File transfer over loopback QUIC against a raw QUIC stream and cp.
add_executable(files_throughput ${CMAKE_CURRENT_LIST_DIR}/files_throughput.cpp)
target_link_libraries(files_throughput PRIVATE zavc_files zavc_p2p_testing)
# The attacks on the receivers, for the figures of their guards (any build).
add_executable(files_hostile ${CMAKE_CURRENT_LIST_DIR}/files_hostile.cpp)
target_link_libraries(files_hostile PRIVATE zavc_files zavc_p2p_testing)

# File transfer over loopback QUIC against a raw QUIC stream and cp.
add_executable(files_throughput ${CMAKE_CURRENT_LIST_DIR}/files_throughput.cpp)
target_link_libraries(files_throughput PRIVATE zavc_files zavc_p2p)

# Loopback throughput of one QUIC stream against raw UDP datagrams and a
# plain TCP copy, plus handshake time.
add_executable(p2p_throughput ${CMAKE_CURRENT_LIST_DIR}/p2p_throughput.cpp)
target_link_libraries(p2p_throughput PRIVATE zavc_p2p)

# The relay path against the direct path: stream throughput and echo round
# trip through a TLS relay on loopback.
add_executable(p2p_relay_bench ${CMAKE_CURRENT_LIST_DIR}/p2p_relay.cpp)
target_link_libraries(p2p_relay_bench PRIVATE zavc_p2p_testing)

# A file sent through the TLS relay against the same transfer direct.
add_executable(files_relay_bench ${CMAKE_CURRENT_LIST_DIR}/files_relay.cpp)
target_link_libraries(files_relay_bench PRIVATE zavc_files zavc_p2p_testing)

# Many relayed pairs, each a small steady stream: the relay's CPU per Gbit/s,
# the added latency against one pair and the slowest pair, per thread count.
add_executable(relay_scale_bench ${CMAKE_CURRENT_LIST_DIR}/relay_scale.cpp)
target_include_directories(relay_scale_bench PRIVATE ${CMAKE_SOURCE_DIR}/libs/p2p/src)
target_link_libraries(relay_scale_bench PRIVATE zavc_p2p zavc_relay_server)

# The route's session in the link simulator, relay 40 ms and direct 1 ms
# away: time from the connect to the direct path, and the round trip before
# and after the move.
add_executable(bench_route_paths ${CMAKE_CURRENT_LIST_DIR}/route_paths.cpp)
target_link_libraries(bench_route_paths PRIVATE zavc_net zavc_p2p)

# A path message replayed at a relayed host, at a low and a high rate: the
# host's CPU and memory, and what it sends back toward the flood's source.
add_executable(bench_path_flood ${CMAKE_CURRENT_LIST_DIR}/path_flood.cpp)
target_link_libraries(bench_path_flood PRIVATE zavc_p2p_testing)

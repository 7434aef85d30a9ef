# The rendezvous service on loopback: resolves per second by server threads,
# and a well-behaved client's answer times beside one that floods and never
# reads, per server thread count.
# Usage: rdv_bench [--server-cpus 11-14] [--client-cpus 7-10] [--window 4] [server threads, e.g. 1,2,4,8] [clients] [seconds] [client threads]
add_executable(rdv_bench ${CMAKE_CURRENT_LIST_DIR}/rdv_bench.cpp)
target_link_libraries(rdv_bench PRIVATE zavc_server_rdv zavc_proto zavc_sign zavc_p2p)

# Attacks on a local service server for the figures of its guards, run
# against whichever build of zavc-server is named, so that one run measures
# two builds side by side.
# Usage: hostile_bench <login|full-network|fair-share|mailbox|port-group|small-networks|account-wide|strangers-mail|
#   mail-flood|new-network|endless-networks> <zavc-server program>
if(TARGET zavc_server_testing)
  add_executable(hostile_bench ${CMAKE_CURRENT_LIST_DIR}/hostile_bench.cpp)
  target_link_libraries(hostile_bench PRIVATE zavc_server_testing zavc_net zavc_p2p)
endif()

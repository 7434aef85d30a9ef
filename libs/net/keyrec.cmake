# The direct-IP key record: the viewer's reading by typed address. The
# host's listener (src/direct.cpp) is built here until the network node's
# fragment builds it.
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/node.cmake)
  target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/direct.cpp)
  # It reaches core::Notify through the node's headers there.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/direct.cpp PROPERTIES COMPILE_OPTIONS "-include;zavc/core/sync.hpp")
endif()
target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/keyrec_fetch.cpp)

zavc_test(net_keyrec_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/keyrec_test.cpp LIBS zavc_net LABELS e2e)

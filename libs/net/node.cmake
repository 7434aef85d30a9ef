# Network node: start-up, client state, server session and its requests,
# direct-IP key service, local-network discovery, route to a host, presence.
target_sources(zavc_net PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/rdv.cpp ${CMAKE_CURRENT_LIST_DIR}/src/client_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/social.cpp ${CMAKE_CURRENT_LIST_DIR}/src/presence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/reconnect.cpp ${CMAKE_CURRENT_LIST_DIR}/src/server_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/client.cpp ${CMAKE_CURRENT_LIST_DIR}/src/pins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/direct.cpp ${CMAKE_CURRENT_LIST_DIR}/src/route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/lan.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_NET_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(zavc_net PUBLIC zavc_p2p zavc_proto zavc_sign PRIVATE PkgConfig::ZAVC_NET_SODIUM)

if(ZAVC_TESTS)
  zavc_test(net_unit_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/rdv_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/reconnect_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/pins_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/presence_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/lan_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/node_relay_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/route_test.cpp
    LIBS zavc_net LABELS unit)
endif()

# The route's network inputs: the host's hello reply and its address texts.
zavc_fuzz(fuzz_net_route SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/route_reply_fuzz.cpp LIBS zavc_net)

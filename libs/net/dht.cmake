# The fallback mode's DHT node: a library of its own, because libtorrent's
# headers bring Boost and their own compile flags (and no precompiled header).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZAVC_LIBTORRENT REQUIRED IMPORTED_TARGET libtorrent-rasterbar)
add_library(zavc_net_dht STATIC ${CMAKE_CURRENT_LIST_DIR}/src/dht.cpp ${CMAKE_CURRENT_LIST_DIR}/src/dht_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/lt_session.cpp)
target_include_directories(zavc_net_dht PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(zavc_net_dht PUBLIC zavc_p2p zavc_sign zavc_core PRIVATE PkgConfig::ZAVC_LIBTORRENT)
set_target_properties(zavc_net_dht PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
# Boost's asio (libtorrent's) and the standalone asio cannot share a unity batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/lt_session.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(zavc_net PUBLIC zavc_net_dht)

if(ZAVC_TESTS)
  zavc_test(net_dht_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/dht_test.cpp
    LIBS zavc_net_dht PkgConfig::ZAVC_LIBTORRENT LABELS e2e TIMEOUT 120)
  if(TARGET net_dht_tests)
    set_target_properties(net_dht_tests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
endif()
zavc_fuzz(fuzz_dht_value SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/dht_value_fuzz.cpp LIBS zavc_net_dht)

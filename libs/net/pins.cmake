# Host key pins (known_hosts.txt).
target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/pins.cpp)

zavc_test(net_pins_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/pins_test.cpp LIBS zavc_net)

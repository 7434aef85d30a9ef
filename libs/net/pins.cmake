# Host key pins (known_hosts.txt); the sources are built by node.cmake.
zavc_test(net_pins_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/pins_file_test.cpp LIBS zavc_net)

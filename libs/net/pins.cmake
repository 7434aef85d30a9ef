# Host key pins (known_hosts.txt). The network node's fragment builds the
# same sources once it is present.
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/node.cmake)
  target_sources(zavc_net PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/pins.cpp)
endif()

zavc_test(net_pins_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/pins_file_test.cpp LIBS zavc_net)

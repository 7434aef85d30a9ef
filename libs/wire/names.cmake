# Received file names and the labels of offers and call peers.
target_sources(zavc_wire PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/names.cpp)
zavc_test(wire_names_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/names_test.cpp LIBS zavc_wire)

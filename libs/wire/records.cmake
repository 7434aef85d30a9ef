# Session records of zavc/session/1: stream primitives, the frame record,
# ViewerMsg, HostMsg, file-stream headers and offers.
target_sources(zavc_wire PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/stream_io.cpp ${CMAKE_CURRENT_LIST_DIR}/src/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/file_header.cpp ${CMAKE_CURRENT_LIST_DIR}/src/viewer_msg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/host_msg.cpp)
# Kept out of unity batches: its put_bool() is also viewer_msg.cpp's.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/src/host_msg.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

if(ZAVC_TESTS)
  zavc_test(wire_records_tests SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/stream_io_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/file_header_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/viewer_msg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/host_msg_test.cpp
    LIBS zavc_wire)
endif()

# The fuzz targets share zavc_proto_testing's stream runner and allocation
# cap; the limits are the largest allocations the readers allow.
foreach(_t frame viewer_msg host_msg file_header offer)
  zavc_fuzz(fuzz_wire_${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/${_t}_fuzz.cpp LIBS zavc_wire zavc_proto_testing)
endforeach()

# The avatar pipeline: a library of its own so that the fuzz target's chain
# stays small (core, wire, codec, libpng) and free of Qt.
find_package(PNG REQUIRED)
add_library(zavc_messenger_avatar STATIC src/avatar.cpp src/png_read.cpp)
target_include_directories(zavc_messenger_avatar PUBLIC include)
target_link_libraries(zavc_messenger_avatar PUBLIC zavc_core zavc_wire zavc_codec PRIVATE PNG::PNG)
target_link_libraries(zavc_messenger PUBLIC zavc_messenger_avatar)

zavc_test(messenger_avatar_tests SOURCES tests/avatar_test.cpp tests/png_write.cpp
  LIBS zavc_messenger_avatar PNG::PNG LABELS unit)
zavc_fuzz(fuzz_avatar SOURCES fuzz/avatar_fuzz.cpp LIBS zavc_messenger_avatar)

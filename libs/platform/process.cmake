# Child processes, waiting for an older instance, the data folder's lock, the running bundle's path,
# the login item and the clean-up of update leftovers. A library of its own so
# that code without a desktop (the updater, its tests) can use it without the
# display and sound dependencies of the rest of the platform layer.
add_library(zavc_platform_process STATIC ${CMAKE_CURRENT_LIST_DIR}/src/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/instance.cpp)
target_include_directories(zavc_platform_process PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(zavc_platform_process PUBLIC zavc_core)
target_link_libraries(zavc_platform PUBLIC zavc_platform_process)

zavc_test(platform_process_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/process_test.cpp
  LIBS zavc_platform_process LABELS unit)

# Small helpers shared by every folder's CMakeLists.txt.

# zavc_test(<name> SOURCES ... [LIBS ...] [LABELS unit|e2e|x11|ui|slow ...] [TIMEOUT s])
# One GoogleTest executable; each test case becomes its own CTest entry so
# ctest -j spreads them over the cores.
function(zavc_test name)
  if(NOT ZAVC_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Several labels travel through gtest_discover_tests as one escaped list.
  string(REPLACE ";" "\\;" _labels "${T_LABELS}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock zavc_test_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${_labels}" TIMEOUT ${T_TIMEOUT})
endfunction()

# zavc_fuzz(<name> SOURCES ... LIBS ...): a libFuzzer target, built only with ZAVC_FUZZ.
function(zavc_fuzz name)
  if(NOT ZAVC_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZAVC_FUZZ_TARGETS ${name})
endfunction()

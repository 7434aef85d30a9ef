# Small helpers shared by every folder's CMakeLists.txt.

# zavc_test(<name> SOURCES ... [LIBS ...] [LABELS unit|e2e|x11|ui|slow ...] [TIMEOUT s] [GROUP g] [SERIAL]
#           [SHARED_DISPLAY] [PROCESS_PER_CASE] [LOCKS lock ...])
# A suite of GoogleTest cases. Its sources compile into an object library
# <name>; the suites of one folder (or GROUP) link into one test program,
# test_<group>, because linking a sanitizer program is the costly step. Each
# suite keeps its labels and time limit: its cases are found by their names in
# its sources, and every case is its own CTest entry so ctest -j spreads
# them over the cores. The cases of in-process
# suites (no e2e, x11 or slow label, neither SERIAL nor SHARED_DISPLAY) run
# ZAVC_TEST_CHUNK to a process instead: starting a sanitizer program costs
# more CPU than most such cases, and they were most of the run's starts.
# PROCESS_PER_CASE: an in-process suite whose cases see what an earlier case
# left in the process keeps a process per case.
# SERIAL: its cases run alone, for tests with short time windows.
# SHARED_DISPLAY: its cases raise and click real windows on the display all
# tests share, so they take it one at a time (another case's window raised
# between a raise and a click takes the click).
# LOCKS lock[=word]: its cases take turns with every other case that names
# the same lock: CTest starts one such case at a time, so a case that would
# wait for a fixed port (say) neither holds a place of ctest -j nor spends
# its time limit waiting. With a word, only the cases whose text has it
# take the lock (all cases of a file that has it outside its cases, as in a
# fixture's member; a `using a::word` does not count).
function(zavc_test name)
  if(NOT ZAVC_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;SHARED_DISPLAY;PROCESS_PER_CASE" "TIMEOUT;GROUP" "SOURCES;LIBS;LABELS;LOCKS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT T_GROUP)
    get_filename_component(T_GROUP ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  string(MAKE_C_IDENTIFIER "${T_GROUP}" T_GROUP)
  add_library(${name} OBJECT ${T_SOURCES})
  target_link_libraries(${name} PUBLIC ${T_LIBS} GTest::gtest GTest::gmock zavc_test_main)
  _zavc_test_filter(_filter ${T_SOURCES})
  if(NOT _filter)
    message(FATAL_ERROR "zavc_test(${name}): no TEST(...) found in its sources")
  endif()
  set_target_properties(${name} PROPERTIES
    ZAVC_TEST_LABELS "${T_LABELS}" ZAVC_TEST_TIMEOUT ${T_TIMEOUT} ZAVC_TEST_FILTER "${_filter}"
    ZAVC_TEST_SERIAL ${T_SERIAL} ZAVC_TEST_SHARED_DISPLAY ${T_SHARED_DISPLAY}
    ZAVC_TEST_PROCESS_PER_CASE ${T_PROCESS_PER_CASE} ZAVC_TEST_LOCKS "${T_LOCKS}")
  foreach(_l IN LISTS T_LOCKS)
    if(_l MATCHES "^([A-Za-z0-9_]+)=([A-Za-z0-9_]+)$")
      set(_lock_name ${CMAKE_MATCH_1})
      _zavc_cases_mentioning(_cases ${CMAKE_MATCH_2} ${T_SOURCES})
      set_property(TARGET ${name} PROPERTY ZAVC_TEST_LOCK_CASES_${_lock_name} "${_cases}")
    endif()
  endforeach()
  get_property(_groups GLOBAL PROPERTY ZAVC_TEST_GROUPS)
  if(NOT T_GROUP IN_LIST _groups)
    # The program is made when this folder is done, where the imported
    # targets its suites use (Qt's, say) are visible.
    set_property(GLOBAL APPEND PROPERTY ZAVC_TEST_GROUPS ${T_GROUP})
    set_property(GLOBAL PROPERTY ZAVC_TEST_GROUP_DIR_${T_GROUP} ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _zavc_add_test_program [[${T_GROUP}]])")
  else()
    get_property(_dir GLOBAL PROPERTY ZAVC_TEST_GROUP_DIR_${T_GROUP})
    if(NOT _dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      message(FATAL_ERROR "zavc_test(${name}): group ${T_GROUP} belongs to ${_dir}")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZAVC_TEST_GROUP_${T_GROUP} ${name})
endfunction()

# The gtest filter that selects exactly the cases defined in the given sources
# (TEST, TEST_F, TEST_P, TYPED_TEST, TYPED_TEST_P, each opened on one line).
function(_zavc_test_filter out)
  set(_patterns "")
  set(_re "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
  foreach(_src IN LISTS ARGN)
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT _abs MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    file(STRINGS ${_abs} _lines REGEX "${_re}")
    foreach(_line IN LISTS _lines)
      if(NOT _line MATCHES "${_re}")
        continue()
      endif()
      set(_suite ${CMAKE_MATCH_2})
      set(_case ${CMAKE_MATCH_3})
      if(CMAKE_MATCH_1 STREQUAL "TEST_P")
        list(APPEND _patterns "*/${_suite}.${_case}/*")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST")
        list(APPEND _patterns "${_suite}/*.${_case}")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST_P")
        list(APPEND _patterns "*/${_suite}/*.${_case}")
      else()
        list(APPEND _patterns "${_suite}.${_case}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _patterns)
  string(REPLACE ";" ":" _filter "${_patterns}")
  set(${out} "${_filter}" PARENT_SCOPE)
endfunction()

# What a target's links pass on to its compiles, as a list: the macros the
# project's libraries it reaches define for their users, and Qt's modules
# among the imported libraries it reaches (the other imported libraries
# bring include folders only). Suites alike in this
# compile alike whichever of their links they take from each other.
function(_zavc_compile_traits target out)
  get_property(_known GLOBAL PROPERTY ZAVC_TRAITS_${target} SET)
  if(_known)
    get_property(_v GLOBAL PROPERTY ZAVC_TRAITS_${target})
    set(${out} "${_v}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZAVC_TRAITS_${target} "")
  set(_traits "")
  get_target_property(_defs ${target} INTERFACE_COMPILE_DEFINITIONS)
  if(_defs)
    list(APPEND _traits ${_defs})
  endif()
  get_target_property(_links ${target} LINK_LIBRARIES)
  get_target_property(_iface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(_l IN LISTS _links _iface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
    if(NOT _l OR _l MATCHES "-NOTFOUND$")
      continue()
    endif()
    if(_l MATCHES "::")
      # Of the imported libraries, Qt's modules bring macros of their own.
      if(_l MATCHES "^Qt6::")
        list(APPEND _traits "link:${_l}")
      endif()
    elseif(TARGET ${_l})
      get_target_property(_imported ${_l} IMPORTED)
      if(NOT _imported)
        _zavc_compile_traits(${_l} _sub)
        list(APPEND _traits ${_sub})
      endif()
    else()
      # A library of a folder not read yet: not known, so taken as it is.
      list(APPEND _traits "later:${_l}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _traits)
  list(SORT _traits)
  set_property(GLOBAL PROPERTY ZAVC_TRAITS_${target} "${_traits}")
  set(${out} "${_traits}" PARENT_SCOPE)
endfunction()

# The object libraries a group's program links, in _objects. With
# ZAVC_UNITY, the suites of a group that compile alike (the same macros and
# imported libraries from their links, include folders, macros and options)
# compile as one object library that takes all their links, whose
# unity batches then span suites: most suites have one source, and each
# such source paid alone for the headers and templates the others share.
# The suites stay as targets (their cases, labels and limits) but are no
# longer built.
function(_zavc_merge_suites group suites out)
  if(NOT ZAVC_UNITY)
    set(${out} ${suites} PARENT_SCOPE)
    return()
  endif()
  set(_keys "")
  foreach(_s IN LISTS suites)
    _zavc_compile_traits(${_s} _key)
    foreach(_p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES AUTOMOC AUTOUIC AUTORCC
        UNITY_BUILD)
      get_target_property(_v ${_s} ${_p})
      string(APPEND _key "${_p}=${_v}|")
    endforeach()
    string(MD5 _key "${_key}")
    if(NOT _key IN_LIST _keys)
      list(APPEND _keys ${_key})
    endif()
    set_property(GLOBAL APPEND PROPERTY ZAVC_SUITES_${group}_${_key} ${_s})
  endforeach()
  set(_objects "")
  set(_n 0)
  foreach(_key IN LISTS _keys)
    get_property(_alike GLOBAL PROPERTY ZAVC_SUITES_${group}_${_key})
    list(LENGTH _alike _count)
    list(GET _alike 0 _first)
    get_target_property(_own_unity ${_first} UNITY_BUILD)
    if(_count LESS 2 OR NOT _own_unity STREQUAL "_own_unity-NOTFOUND")
      list(APPEND _objects ${_alike})
      continue()
    endif()
    math(EXPR _n "${_n} + 1")
    set(_merged test_${group}_suites_${_n})
    set(_sources "")
    set(_deps "")
    set(_batch "")
    foreach(_s IN LISTS _alike)
      get_target_property(_src ${_s} SOURCES)
      list(APPEND _sources ${_src})
      # Xlib's macros (None, Status, Bool, ...) break the files batched
      # after one that includes it: such a source compiles alone.
      foreach(_f IN LISTS _src)
        get_filename_component(_abs ${_f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(_abs MATCHES "\\.(cpp|cc|cxx)$")
          file(STRINGS ${_abs} _x11 REGEX "^[ \t]*#[ \t]*include[ \t]*<X11/" LIMIT_COUNT 1)
          if(_x11)
            set_source_files_properties(${_abs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          endif()
        endif()
      endforeach()
      get_target_property(_d ${_s} MANUALLY_ADDED_DEPENDENCIES)
      if(_d)
        list(APPEND _deps ${_d})
      endif()
      # A suite's smaller batch (cmake/ZavcUnity.cmake) holds for the sources
      # it is merged with.
      get_target_property(_b ${_s} ZAVC_UNITY_BATCH)
      if(_b AND (NOT _batch OR _b LESS _batch))
        set(_batch ${_b})
      endif()
      set_target_properties(${_s} PROPERTIES EXCLUDE_FROM_ALL ON)
    endforeach()
    add_library(${_merged} OBJECT ${_sources})
    if(_batch)
      set_target_properties(${_merged} PROPERTIES ZAVC_UNITY_BATCH ${_batch})
    endif()
    set(_links "")
    foreach(_s IN LISTS _alike)
      get_target_property(_l ${_s} LINK_LIBRARIES)
      list(APPEND _links ${_l})
    endforeach()
    list(REMOVE_DUPLICATES _links)
    target_link_libraries(${_merged} PUBLIC ${_links})
    foreach(_p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES AUTOMOC AUTOUIC AUTORCC)
      get_target_property(_v ${_first} ${_p})
      if(NOT _v STREQUAL "_v-NOTFOUND")
        set_property(TARGET ${_merged} PROPERTY ${_p} "${_v}")
      endif()
    endforeach()
    if(_deps)
      list(REMOVE_DUPLICATES _deps)
      add_dependencies(${_merged} ${_deps})
    endif()
    list(APPEND _objects ${_merged})
  endforeach()
  set(${out} ${_objects} PARENT_SCOPE)
endfunction()

# The cases (Suite.Case, of TEST and TEST_F) of the given sources whose text
# has `word`; every case of a source that has it outside its cases.
function(_zavc_cases_mentioning out word)
  set(_found "")
  set(_re "\n[ \t]*(TEST|TEST_F)[ \t]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
  foreach(_src IN LISTS ARGN)
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT _abs MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    file(READ ${_abs} _rest)
    string(FIND "${_rest}" "${word}" _any)
    if(_any EQUAL -1)
      continue()
    endif()
    set(_case "")
    set(_cases "")
    set(_everywhere OFF)
    while(TRUE)
      string(REGEX MATCH "${_re}" _m "${_rest}")
      set(_next_case "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      set(_body "${_rest}")
      if(_m)
        string(FIND "${_rest}" "${_m}" _at)
        string(SUBSTRING "${_rest}" 0 ${_at} _body)
      endif()
      if(_body MATCHES "(^|[^:A-Za-z0-9_])${word}([^A-Za-z0-9_]|$)")
        if(_case)
          list(APPEND _found ${_case})
        else()
          set(_everywhere ON)
        endif()
      endif()
      if(NOT _m)
        break()
      endif()
      set(_case "${_next_case}")
      list(APPEND _cases ${_case})
      string(LENGTH "${_m}" _len)
      math(EXPR _from "${_at} + ${_len}")
      string(SUBSTRING "${_rest}" ${_from} -1 _rest)
    endwhile()
    if(_everywhere)
      list(APPEND _found ${_cases})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _found)
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

# CTest starts the costliest entries first. Its own record of past times
# (Testing/Temporary/CTestCostData.txt) is empty in a fresh clone, as in CI,
# and an entry it has no time for was started in the order of the sources:
# a long case started near the end of a run on two cores kept one core
# busy alone. cmake/test-seconds.txt holds each entry's wall seconds from a
# two-core run (scripts/test-seconds.sh makes it from a ctest log); an entry
# not in it keeps the default its kind gives.
set(_zavc_seconds_file ${CMAKE_CURRENT_LIST_DIR}/test-seconds.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zavc_seconds_file})
if(EXISTS ${_zavc_seconds_file})
  file(STRINGS ${_zavc_seconds_file} _zavc_seconds REGEX "^[0-9.]+ [^ ]+$")
  foreach(_line IN LISTS _zavc_seconds)
    string(FIND "${_line}" " " _at)
    string(SUBSTRING "${_line}" 0 ${_at} _s)
    math(EXPR _at "${_at} + 1")
    string(SUBSTRING "${_line}" ${_at} -1 _n)
    set_property(GLOBAL PROPERTY "ZAVC_TEST_SECONDS_${_n}" ${_s})
  endforeach()
  unset(_zavc_seconds)
endif()

# The cost of the CTest entry `name`: its measured seconds, or `otherwise`.
function(_zavc_test_seconds out name otherwise)
  get_property(_s GLOBAL PROPERTY "ZAVC_TEST_SECONDS_${name}")
  if("${_s}" STREQUAL "")
    set(_s ${otherwise})
  endif()
  set(${out} ${_s} PARENT_SCOPE)
endfunction()

# At the end of a group's folder: one program for its suites. A check per
# program fails when it holds a case that no suite's filter selects (a case
# the name scan missed would otherwise never run).
function(_zavc_add_test_program group)
  get_property(_suites GLOBAL PROPERTY ZAVC_TEST_GROUP_${group})
  set(_exe test_${group})
  add_executable(${_exe} ${CMAKE_SOURCE_DIR}/cmake/test_program.cpp)
  set_target_properties(${_exe} PROPERTIES AUTOMOC OFF)
  _zavc_merge_suites(${group} "${_suites}" _objects)
  target_link_libraries(${_exe} PRIVATE ${_objects} zavc_test_main)
  set(_all "")
  foreach(_s IN LISTS _suites)
    get_target_property(_labels ${_s} ZAVC_TEST_LABELS)
    get_target_property(_timeout ${_s} ZAVC_TEST_TIMEOUT)
    get_target_property(_filter ${_s} ZAVC_TEST_FILTER)
    get_target_property(_serial ${_s} ZAVC_TEST_SERIAL)
    get_target_property(_shared_display ${_s} ZAVC_TEST_SHARED_DISPLAY)
    get_target_property(_per_case ${_s} ZAVC_TEST_PROCESS_PER_CASE)
    get_target_property(_locks ${_s} ZAVC_TEST_LOCKS)
    string(APPEND _all ":${_filter}")
    set(_in_process ON)
    foreach(_l e2e x11 slow)
      if(_l IN_LIST _labels)
        set(_in_process OFF)
      endif()
    endforeach()
    if(_in_process AND NOT _serial AND NOT _shared_display AND NOT _per_case AND NOT _locks AND ZAVC_TEST_CHUNK GREATER 1)
      _zavc_add_test_chunks(${_exe} ${_s} "${_filter}" "${_labels}" ${_timeout})
      continue()
    endif()
    # Processes and real windows: the longest cases, started first (a
    # case's measured seconds in cmake/test-seconds.txt take their place).
    set(_cost 10)
    if(NOT _in_process)
      set(_cost 100)
    endif()

    # One entry per case, named Suite.Case. The names come from the scan of
    # the sources: listing them from the built program instead started each
    # program once per suite before the first test ran. A parameterized
    # case's instances run as one entry.
    string(REPLACE ":" ";" _cases "${_filter}")
    foreach(_case IN LISTS _cases)
      string(REGEX REPLACE "^\\*/" "" _name "${_case}")
      add_test(NAME ${_name} COMMAND ${_exe} "--gtest_filter=${_case}")
      set(_skip "")
      if(_name STREQUAL _case)
        set(_skip SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      endif()
      _zavc_test_seconds(_case_cost ${_name} ${_cost})
      # (Whole seconds, for the additions below: math() takes no fractions.)
      string(REGEX REPLACE "\\..*$" "" _whole "${_case_cost}")
      if(_serial)
        # CTest starts a RUN_SERIAL entry only when nothing else runs: one
        # not started first waited for the end of the run, where it ran
        # alone, the other CPUs idle. Costing more than any other entry,
        # these start one after another before the rest, beside the fuzz
        # build that test.sh starts with the tests.
        math(EXPR _case_cost "1000000 + ${_whole}")
      endif()
      # The limit reaches the case too: an end-to-end fixture ends a hung
      # case before it, with where it hung.
      set_tests_properties(${_name} PROPERTIES
        LABELS "${_labels}" TIMEOUT ${_timeout} RUN_SERIAL ${_serial} COST ${_case_cost} ${_skip}
        ENVIRONMENT "ZAVC_TEST_TIMEOUT=${_timeout}")
      set(_lock "")
      foreach(_l IN LISTS _locks)
        if(_l MATCHES "^([A-Za-z0-9_]+)=")
          get_target_property(_locked ${_s} ZAVC_TEST_LOCK_CASES_${CMAKE_MATCH_1})
          if(_name IN_LIST _locked)
            list(APPEND _lock ${CMAKE_MATCH_1})
          endif()
        else()
          list(APPEND _lock ${_l})
        endif()
      endforeach()
      if(_shared_display)
        list(APPEND _lock shared_display)
      endif()
      if(_lock)
        # The entries of a lock run one at a time: started in the order of
        # their own seconds, the last of them waited for their turns at the
        # end of the run, one after another beside idle CPUs. Costing more
        # than any entry without a lock, each lock's entries start first and
        # follow each other from the start, beside the other entries.
        if(NOT _serial)
          math(EXPR _case_cost "1000 + ${_whole}")
        endif()
        set_tests_properties(${_name} PROPERTIES RESOURCE_LOCK "${_lock}" COST ${_case_cost})
      endif()
    endforeach()
  endforeach()
  string(SUBSTRING "${_all}" 1 -1 _all)
  add_test(NAME ${_exe}.every_case_has_a_suite
    COMMAND ${_exe} --gtest_list_tests "--gtest_filter=-${_all}")
  set_tests_properties(${_exe}.every_case_has_a_suite PROPERTIES
    LABELS unit FAIL_REGULAR_EXPRESSION "[A-Za-z0-9_/]+\\.([ \t]|[\r\n]|$)")
endfunction()

# Cases per process for the in-process suites (see zavc_test); 1 gives each
# case its own process and CTest entry, as for the other suites.
set(ZAVC_TEST_CHUNK 12 CACHE STRING "Cases of an in-process suite run in one test process")

# CTest entries <program>.<suite>/<n> for a suite's cases, ZAVC_TEST_CHUNK to
# an entry in the order of its sources. A chunk's time limit is its cases'
# limits added up, at most the larger of one case's limit and 300 s: a hung
# case fails its chunk by then. No skip pattern: one skipped case must not
# hide the others' results.
function(_zavc_add_test_chunks exe suite filter labels timeout)
  string(REPLACE ":" ";" _cases "${filter}")
  list(LENGTH _cases _n)
  set(_cap 300)
  if(timeout GREATER _cap)
    set(_cap ${timeout})
  endif()
  set(_part 0)
  set(_from 0)
  while(_from LESS _n)
    list(SUBLIST _cases ${_from} ${ZAVC_TEST_CHUNK} _chunk)
    list(LENGTH _chunk _k)
    math(EXPR _from "${_from} + ${_k}")
    math(EXPR _part "${_part} + 1")
    math(EXPR _limit "${_k} * ${timeout}")
    if(_limit GREATER _cap)
      set(_limit ${_cap})
    endif()
    string(REPLACE ";" ":" _chunk "${_chunk}")
    set(_name ${exe}.${suite}/${_part})
    add_test(NAME ${_name} COMMAND ${exe} "--gtest_filter=${_chunk}")
    _zavc_test_seconds(_cost ${_name} ${_k})
    set_tests_properties(${_name} PROPERTIES LABELS "${labels}" TIMEOUT ${_limit} COST ${_cost})
  endwhile()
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
  # Helpers the fuzz targets share (zavc/fuzz/...).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/include)
  set_property(GLOBAL APPEND PROPERTY ZAVC_FUZZ_TARGETS ${name})
endfunction()

# zavc_hot_sources(<file>...): pixel and byte loops that run over whole
# screens. The sanitizer build compiles at -O0, where they run tens of times
# slower and held many tests for seconds per picture; these files get -O2 there,
# with the sanitizers' checks kept. Other builds use their own flags. (The
# precompiled headers are made at -O0, which g++ refuses to use at -O2.)
function(zavc_hot_sources)
  if(ZAVC_SANITIZE)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES COMPILE_OPTIONS -O2 SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# zavc_define_program_path(<target> <NAME> <program>): defines NAME as the
# program's path relative to the build folder, for zavc::test::binary_path.
# An absolute path in a compile would keep a clone in another folder (CI)
# from hitting the ccache entries of the developer's build.
function(zavc_define_program_path target name program)
  target_compile_definitions(${target} PRIVATE
    ${name}="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${CMAKE_BINARY_DIR}>")
endfunction()

# Qt Test gives every compile that links it its target's folders
# (QT_TESTCASE_BUILDDIR, QT_TESTCASE_SOURCEDIR) for QFINDTESTDATA, which these
# tests do not use; taken out for the same reason. Call after find_package.
macro(zavc_qt_test_without_paths)
  get_target_property(_zavc_qt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER _zavc_qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_zavc_qt_test_defs}")
endmacro()

# Called once every folder has added its targets: the options of
# ZAVC_TEST_COMPILE_OPTIONS go to the test code, the targets that link
# GoogleTest themselves (the suites, the test main, the UI test helpers and
# the precompiled header they share), and to nothing they test.
function(zavc_apply_test_compile_options)
  if(NOT ZAVC_TEST_COMPILE_OPTIONS)
    return()
  endif()
  _zavc_collect_targets(${CMAKE_SOURCE_DIR} _all)
  foreach(_t IN LISTS _all)
    get_target_property(_imported ${_t} IMPORTED)
    get_target_property(_type ${_t} TYPE)
    if(_imported OR _type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    if("GTest::gtest" IN_LIST _libs)
      target_compile_options(${_t} PRIVATE ${ZAVC_TEST_COMPILE_OPTIONS})
    endif()
  endforeach()
endfunction()

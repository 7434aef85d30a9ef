# Unity builds (-DZAVC_UNITY=ON; test.sh sets it): each library, suite and program
# compiles its C++ sources in batches of ZAVC_UNITY_BATCH, one compile per
# batch, so the shared headers (asio, Qt, GoogleTest) are parsed and their
# templates instantiated once per batch instead of once per file. That takes
# about a third off a cold sanitizer build; an edit recompiles its whole
# batch, so the option is for full builds (test.sh, CI), not for the
# edit-and-build loop.
#
# The sources of a batch share one translation unit: file-local names (static
# functions, anonymous namespaces, `using namespace`, macros) of an earlier file
# are seen by the later ones. Each file's `k_log` (its logger name) is renamed
# per file below, since nearly every source has one; generated sources
# (protobuf's, Qt's) stay out of the batches. Most other clashes are compile
# errors (a helper defined twice); a file-local overload that a later file
# would call instead of its own is not, so such helpers want distinct names.
# A file that clashes is kept out of the batches in the CMake file that lists
# it, with a comment saying why:
#   set_source_files_properties(src/foo.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# or its file-local name is made unique. A target that sets UNITY_BUILD itself
# keeps its choice; one whose sources clash only in a larger batch than they
# had sets a smaller one of its own:
#   set_target_properties(foo PROPERTIES ZAVC_UNITY_BATCH 8)

option(ZAVC_UNITY "Compile each target's sources in batches (unity build)" OFF)
set(ZAVC_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

if(ZAVC_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ takes an included .cpp for a header and warns about every coroutine
  # frame that holds a type from the file's anonymous namespace.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Called once every folder has added its targets.
function(zavc_apply_unity_builds)
  if(NOT ZAVC_UNITY)
    return()
  endif()
  # ZAVC_UNITY_ID is defined to a value unique to each file of a batch.
  set(_before [[
#ifndef ZAVC_UNITY_CAT
#define ZAVC_UNITY_CAT2(a, b) a##_##b
#define ZAVC_UNITY_CAT(a, b) ZAVC_UNITY_CAT2(a, b)
#endif
#define k_log ZAVC_UNITY_CAT(k_log, ZAVC_UNITY_ID)]])
  set(_after "#undef k_log")
  _zavc_collect_targets(${CMAKE_SOURCE_DIR} _all)
  foreach(_t IN LISTS _all)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_imported ${_t} IMPORTED)
    get_target_property(_own ${_t} UNITY_BUILD)
    if(_imported OR NOT _own STREQUAL "_own-NOTFOUND")
      continue()
    endif()
    # Generated sources (protobuf's, Qt's) were not written to share a
    # translation unit and stay out; a single source gains nothing from a
    # batch of one.
    get_target_property(_sources ${_t} SOURCES)
    set(_cxx 0)
    foreach(_s IN LISTS _sources)
      if(NOT _s MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${_s}" NORMALIZE _generated)
      if(_generated)
        set_source_files_properties(${_s} TARGET_DIRECTORY ${_t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      else()
        math(EXPR _cxx "${_cxx} + 1")
      endif()
    endforeach()
    if(_cxx LESS 2)
      continue()
    endif()
    get_target_property(_batch ${_t} ZAVC_UNITY_BATCH)
    if(NOT _batch)
      set(_batch ${ZAVC_UNITY_BATCH})
    endif()
    set_target_properties(${_t} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${_batch} UNITY_BUILD_UNIQUE_ID ZAVC_UNITY_ID
      UNITY_BUILD_CODE_BEFORE_INCLUDE "${_before}" UNITY_BUILD_CODE_AFTER_INCLUDE "${_after}")
  endforeach()
endfunction()

# Precompiled headers: asio, fmt, the common standard headers and (for tests)
# GoogleTest are parsed once per build instead of once per file. Headers few
# files need stay out: g++ loads the whole precompiled header into every file,
# so a larger one costs the files that do not use it.
#
# Two donor targets compile the headers: one for libraries and one for test
# suites (with GoogleTest); the fuzz build (clang) has one for its programs. Both are object libraries (-fPIC), as are the
# suites, so every library and suite reuses the donor of its kind. g++ uses a precompiled header only when the
# options and command-line macros match those it was made with; where they
# differ it reads the headers as text instead, so a target with other flags
# still builds, only more slowly (-Winvalid-pch names such files).

option(ZAVC_PCH "Precompile the common heavy headers" ON)

set(_zavc_pch_common
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <span> <string> <string_view> <thread> <variant> <vector>
  <asio.hpp> <asio/experimental/as_tuple.hpp> <asio/experimental/awaitable_operators.hpp>
  <asio/experimental/concurrent_channel.hpp> <fmt/format.h>)
set(_zavc_pch_test <gtest/gtest.h> <gmock/gmock.h>)
# Qt's headers cost the window code more than asio does (a third of such a
# file's compile), and nearly every Qt target links Qt Quick: those targets
# take a donor that has them too.
set(_zavc_pch_qt
  <QAbstractItemModel> <QCoreApplication> <QElapsedTimer> <QGuiApplication> <QImage> <QObject> <QPointer>
  <QQmlEngine> <QQuickItem> <QQuickWindow> <QString> <QThread> <QTimer> <QVariantMap> <QtQml/qqmlregistration.h>)

function(_zavc_pch_skip target out)
  get_target_property(_type ${target} TYPE)
  set(_skip OFF)
  if(NOT _type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
    set(_skip ON)
  endif()
  get_target_property(_imported ${target} IMPORTED)
  if(_imported)
    set(_skip ON)
  endif()
  get_target_property(_own ${target} PRECOMPILE_HEADERS)
  get_target_property(_reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(_own OR _reuse)
    set(_skip ON)
  endif()
  get_target_property(_disabled ${target} DISABLE_PRECOMPILE_HEADERS)
  if(_disabled)
    set(_skip ON)
  endif()
  # Only targets with C++ sources and no C ones (the donors have no C header).
  get_target_property(_sources ${target} SOURCES)
  set(_cxx OFF)
  foreach(_s IN LISTS _sources)
    if(_s MATCHES "\\.(cpp|cc|cxx)$")
      set(_cxx ON)
    elseif(_s MATCHES "\\.c$")
      set(_skip ON)
    endif()
  endforeach()
  if(NOT _cxx)
    set(_skip ON)
  endif()
  set(${out} ${_skip} PARENT_SCOPE)
endfunction()

function(_zavc_collect_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_d IN LISTS _subdirs)
    _zavc_collect_targets(${_d} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Whether a target links Qt Quick, itself or through one of the project's
# libraries it links; remembered per target.
function(_zavc_links_qt_quick target out)
  get_property(_known GLOBAL PROPERTY ZAVC_PCH_QT_${target} SET)
  if(_known)
    get_property(_v GLOBAL PROPERTY ZAVC_PCH_QT_${target})
    set(${out} ${_v} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZAVC_PCH_QT_${target} OFF)
  set(_v OFF)
  get_target_property(_links ${target} LINK_LIBRARIES)
  get_target_property(_iface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(_l IN LISTS _links _iface)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
    if(_l STREQUAL "Qt6::Quick")
      set(_v ON)
      break()
    endif()
    if(NOT _l MATCHES "::" AND TARGET ${_l})
      get_target_property(_imported ${_l} IMPORTED)
      if(NOT _imported)
        _zavc_links_qt_quick(${_l} _sub)
        if(_sub)
          set(_v ON)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ZAVC_PCH_QT_${target} ${_v})
  set(${out} ${_v} PARENT_SCOPE)
endfunction()

# Called once every folder has added its targets.
function(zavc_apply_precompiled_headers)
  if(NOT ZAVC_PCH OR NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR ZAVC_FUZZ))
    return()
  endif()
  _zavc_collect_targets(${CMAKE_SOURCE_DIR} _all)

  # The donors take the macros that zavc_core passes on (spdlog and fmt as
  # shared libraries), without depending on a target that reuses them.
  find_package(spdlog REQUIRED)
  find_package(fmt REQUIRED)
  set(_donor_src ${CMAKE_SOURCE_DIR}/cmake/pch/donor.cpp)
  add_library(zavc_pch_lib OBJECT ${_donor_src})
  target_link_libraries(zavc_pch_lib PRIVATE spdlog::spdlog fmt::fmt)
  target_compile_definitions(zavc_pch_lib PRIVATE SPDLOG_FMT_EXTERNAL)
  target_precompile_headers(zavc_pch_lib PRIVATE ${_zavc_pch_common})

  # clang gives no program (a position-independent executable) the header
  # of a library: the fuzz programs share a donor program of their own.
  set(_exe_donor "")
  if(ZAVC_FUZZ)
    add_executable(zavc_pch_fuzz ${CMAKE_SOURCE_DIR}/cmake/pch/donor_fuzz.cpp)
    target_link_libraries(zavc_pch_fuzz PRIVATE spdlog::spdlog fmt::fmt)
    target_compile_definitions(zavc_pch_fuzz PRIVATE SPDLOG_FMT_EXTERNAL)
    target_precompile_headers(zavc_pch_fuzz PRIVATE ${_zavc_pch_common})
    target_link_options(zavc_pch_fuzz PRIVATE -fsanitize=fuzzer)
    set(_exe_donor zavc_pch_fuzz)
  endif()

  set(_test_donor "")
  if(ZAVC_TESTS AND TARGET zavc_test_main)
    add_library(zavc_pch_test OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/donor_main.cpp)
    target_link_libraries(zavc_pch_test PRIVATE spdlog::spdlog fmt::fmt GTest::gtest GTest::gmock)
    target_compile_definitions(zavc_pch_test PRIVATE SPDLOG_FMT_EXTERNAL)
    target_precompile_headers(zavc_pch_test PRIVATE ${_zavc_pch_common} ${_zavc_pch_test})
    set(_test_donor zavc_pch_test)
  endif()

  # The Qt donors take Qt Quick's macros and QT_NO_KEYWORDS, as zavc_ui
  # passes them on. A target whose Qt macros differ (Widgets, say) still
  # uses the header when g++ finds that those macros do not touch it.
  set(_qt_lib_donor "")
  set(_qt_test_donor "")
  if(TARGET zavc_ui)
    find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
    add_library(zavc_pch_qt_lib OBJECT ${_donor_src})
    target_link_libraries(zavc_pch_qt_lib PRIVATE spdlog::spdlog fmt::fmt Qt6::Quick)
    target_compile_definitions(zavc_pch_qt_lib PRIVATE SPDLOG_FMT_EXTERNAL QT_NO_KEYWORDS)
    target_precompile_headers(zavc_pch_qt_lib PRIVATE ${_zavc_pch_common} ${_zavc_pch_qt})
    set(_qt_lib_donor zavc_pch_qt_lib)
    if(_test_donor)
      add_library(zavc_pch_qt_test OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/donor_main.cpp)
      target_link_libraries(zavc_pch_qt_test PRIVATE spdlog::spdlog fmt::fmt GTest::gtest GTest::gmock Qt6::Quick)
      target_compile_definitions(zavc_pch_qt_test PRIVATE SPDLOG_FMT_EXTERNAL QT_NO_KEYWORDS)
      target_precompile_headers(zavc_pch_qt_test PRIVATE ${_zavc_pch_common} ${_zavc_pch_test} ${_zavc_pch_qt})
      set(_qt_test_donor zavc_pch_qt_test)
    endif()
    set_target_properties(${_qt_lib_donor} ${_qt_test_donor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()

  foreach(_t IN LISTS _all)
    _zavc_pch_skip(${_t} _skip)
    if(_skip)
      continue()
    endif()
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      # Programs and tools compile a file or two and take no donor; each
      # fuzz program is one file, and there are thirty of them.
      if(_exe_donor)
        target_precompile_headers(${_t} REUSE_FROM ${_exe_donor})
      endif()
      continue()
    endif()
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    set(_qt OFF)
    if(_qt_lib_donor)
      _zavc_links_qt_quick(${_t} _qt)
    endif()
    if(_test_donor AND "GTest::gtest" IN_LIST _libs)
      if(_qt AND _qt_test_donor)
        target_precompile_headers(${_t} REUSE_FROM ${_qt_test_donor})
      else()
        target_precompile_headers(${_t} REUSE_FROM ${_test_donor})
      endif()
    elseif(_qt)
      target_precompile_headers(${_t} REUSE_FROM ${_qt_lib_donor})
    else()
      target_precompile_headers(${_t} REUSE_FROM zavc_pch_lib)
    endif()
  endforeach()
endfunction()

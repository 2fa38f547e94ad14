# Precompiled headers. Most of a source's compile time went to parsing the C++ standard library's
# headers (and a test source's to GoogleTest's too), the same text for a thousand sources. They are
# precompiled once per kind of target and reused by every target of that kind:
#   td_precompiled_headers       the standard headers, for the libraries of the system, the
#                                platform and the tests (static, shared, module and object
#                                libraries), with clang
#   td_test_precompiled_headers  GoogleTest's header and the same standard headers, for the test
#                                programs (td_add_test)
# GCC 12 loses the system-header standing of headers it loads precompiled for the warnings of its
# optimiser (-Warray-bounds on std::string's inlined copies at -O2, which it keeps quiet for the
# same headers parsed from text), so with GCC only the test programs, compiled without
# optimisation, load precompiled headers.
# td_use_precompiled_headers(), called once after all folders, gives them to every target that is
# compiled as its owner is: a precompiled header is only valid with the flags it was built with
# (position independence, optimisation, sanitizers). A target with options of its own beyond
# those known to keep it valid, with C sources, or whose sources use __DATE__ or __TIME__ (the
# compiler cache could hand it another day's date, below) is compiled as before. Only standard and
# GoogleTest's headers are precompiled, which a source includes before or without any macro of the
# system's own, so what a source means does not change. GoogleMock is left out: few sources include
# it, and a bigger header costs every source that loads it. TDLINK_PCH=OFF compiles every source on
# its own (to check that each includes what it uses).
#
# The compiler cache (ccache) caches a source that loads a precompiled header only when told that
# neither the header's macros nor __DATE__ and __TIME__ matter (sloppiness pch_defines,
# time_macros): the sources of targets with a precompiled header are compiled with those settings.
# The cache keeps hitting from a clone in another folder:
# - The headers are system headers, so their text is the same in every clone, and a source names
#   the precompiled one with "-include <header>", a path that the cache takes relative to the clone
#   (clang's driver then loads <header>.pch in its place; behind -Xclang, as CMake passes it to
#   clang by default, the path would be hashed as it is).
# - GCC's precompiled header is itself cached: a clone gets the same bytes, which its sources hash.
#   GCC does not list the precompiled header (nor the files it holds) among a source's
#   dependencies, so the cache runs the preprocessor for its sources on a miss (no depend mode,
#   which scripts/build.sh sets for the rest), which makes it hash the header.
# - clang's precompiled header names the files it was built from by their paths, and clang reads
#   them again when it loads it: a copy from another folder's build would point there. So clang
#   builds it in every build folder, uncached, and the sources hash a checksum file beside it in
#   its place (pch_external_checksum), written here from what makes the header: its list, the
#   compiler and the flags of its own. clang lists the files of the precompiled header among a
#   source's dependencies, so the cache sees when one of them changes.
option(TDLINK_PCH "Precompile the standard headers (and GoogleTest's for test programs) once for all targets" ON)

set(TD_STANDARD_PRECOMPILED_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set>
  <string> <string_view> <thread> <utility> <vector>)

# Options a target may carry and still load the precompiled header built without them.
set(TD_OPTIONS_KEEPING_PRECOMPILED_HEADERS -fno-optimize-sibling-calls)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -Winvalid-pch -include <PCH_HEADER>)
endif()

# td_add_precompiled_headers_owner(<target> EXECUTABLE|STATIC <headers...>): <target> builds the
# precompiled <headers> from a source of its own that does nothing.
function(td_add_precompiled_headers_owner target kind)
  set(source "${CMAKE_BINARY_DIR}/${target}.cpp")
  if(kind STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT "${source}" CONTENT "int main() { return 0; }\n")
    add_executable(${target} "${source}")
  else()
    file(CONFIGURE OUTPUT "${source}" CONTENT "int ${target}_anchor = 0;\n")
    add_library(${target} STATIC "${source}")
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(own_flags "SHELL:-Xclang -fno-pch-timestamp")
    target_compile_options(${target} PRIVATE ${own_flags})
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER "")
    set(checksum "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/cmake_pch.hxx.pch.sum")
    list(JOIN ARGN " " headers)
    file(CONFIGURE OUTPUT "${checksum}" CONTENT
      "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}\n${own_flags}\n${headers}\n")
  else()
    td_cache_with_precompiled_headers(${target})
  endif()
endfunction()

function(td_add_precompiled_headers_owners)
  if(NOT TDLINK_PCH)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    td_add_precompiled_headers_owner(td_precompiled_headers STATIC ${TD_STANDARD_PRECOMPILED_HEADERS})
  endif()
  # An executable, so that its sources get the test programs' position-independent-executable flags.
  td_add_precompiled_headers_owner(td_test_precompiled_headers EXECUTABLE
    <gtest/gtest.h> ${TD_STANDARD_PRECOMPILED_HEADERS})
  td_give_test_program_flags(td_test_precompiled_headers)
  target_link_libraries(td_test_precompiled_headers PRIVATE GTest::gtest)
endfunction()

# td_use_precompiled_headers(): every target below the top folder that is compiled as an owner is
# gets its precompiled headers. Call it once, after all folders.
function(td_use_precompiled_headers)
  if(NOT TDLINK_PCH)
    return()
  endif()
  td_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(test_program ${target} TD_TEST_PROGRAM)
    if(target MATCHES "^td_(test_)?precompiled_headers$")
      continue()
    elseif(test_program)
      set(owner td_test_precompiled_headers)
    elseif(TARGET td_precompiled_headers AND type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set(owner td_precompiled_headers)
    else()
      continue()
    endif()
    td_options_keep_precompiled_headers(${target} ${owner} keeps)
    if(keeps)
      td_sources_allow_precompiled_headers(${target} keeps)
    endif()
    if(keeps)
      target_precompile_headers(${target} REUSE_FROM ${owner})
      td_cache_with_precompiled_headers(${target})
    endif()
  endforeach()
endfunction()

# td_options_keep_precompiled_headers(<target> <owner> <out-var>): whether <target>'s compile
# options are <owner>'s and those that keep a precompiled header valid.
function(td_options_keep_precompiled_headers target owner out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(owner_options ${owner} COMPILE_OPTIONS)
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  set(keeps TRUE)
  if(NOT pic AND NOT "${pic}" STREQUAL "pic-NOTFOUND")
    set(keeps FALSE)
  endif()
  if(options)
    list(REMOVE_ITEM options ${owner_options} ${TD_OPTIONS_KEEPING_PRECOMPILED_HEADERS})
    if(options)
      set(keeps FALSE)
    endif()
  endif()
  set(${out} ${keeps} PARENT_SCOPE)
endfunction()

# td_sources_allow_precompiled_headers(<target> <out-var>): whether <target> has C++ sources only,
# none of which uses __DATE__ or __TIME__.
function(td_sources_allow_precompiled_headers target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(allowed FALSE)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
    if(source MATCHES "\\.c$")
      set(allowed FALSE)
      break()
    endif()
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(EXISTS "${source}")
      file(STRINGS "${source}" dated REGEX "__(DATE|TIME)__")
      if(dated)
        set(allowed FALSE)
        break()
      endif()
    endif()
    set(allowed TRUE)
  endforeach()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# td_cache_with_precompiled_headers(<target>): the compiler cache, when the build uses one, caches
# <target>'s sources although they load a precompiled header.
function(td_cache_with_precompiled_headers target)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    return()
  endif()
  set(settings CCACHE_SLOPPINESS=pch_defines,time_macros)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND settings CCACHE_PCH_EXTSUM=1)
  else()
    list(APPEND settings CCACHE_NODEPEND=1)
  endif()
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER env ${settings} ${CMAKE_CXX_COMPILER_LAUNCHER})
endfunction()

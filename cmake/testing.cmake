include(GoogleTest)

# Unit test programs run whole, one CTest test each (td_register_whole_test_program below);
# -DTDLINK_UNIT_TESTS_PER_CASE=ON registers each unit case on its own, as `ctest -R <case>` wants.
option(TDLINK_UNIT_TESTS_PER_CASE "Register each case of a unit test program as its own CTest test" OFF)

# What every test program's sources are compiled with: the whole tree's includes, and no
# optimisation: test bodies are most of the build's compile time (GoogleTest's templates), and
# their run time is spent in the code under test, which keeps the build type's optimisation.
function(td_give_test_program_flags target)
  target_link_libraries(${target} PRIVATE td_test_headers)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/precompiled_headers.cmake)
td_add_precompiled_headers_owners()

# td_add_test(NAME <name> SOURCES <files...> LIBS <targets...> LABELS <component> <unit|system>
#             [COMPUTERS])
# Builds one GoogleTest program and registers each of its tests with CTest under the given labels.
# COMPUTERS: the program runs simulated computers through the two-computer harness, so its main
# first runs a requested scenario (platform/machine/system_test_main.cpp).
function(td_add_test)
  cmake_parse_arguments(T "COMPUTERS" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    message(FATAL_ERROR "test ${T_NAME} needs labels: its component and unit or system")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  td_give_test_program_flags(${T_NAME})
  set_property(TARGET ${T_NAME} PROPERTY TD_TEST_PROGRAM TRUE)
  if(T_COMPUTERS)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} td_system_test_main GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  if("unit" IN_LIST T_LABELS AND NOT TDLINK_UNIT_TESTS_PER_CASE)
    td_register_whole_test_program(${T_NAME} "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 300)
    td_label_discovered_tests(${T_NAME} "${T_LABELS}")
  endif()
endfunction()

# A unit test program runs as one CTest test, all its cases in one process: most of its cases take
# a few milliseconds, while a process of its own costs each of them the program's start and end
# (under the sanitizers a tenth to half a second of processor time, the leak check at exit among
# it), which made the per-case suite several times slower on a small machine. Two-computer
# (system) programs keep a CTest test per case, for their run time and their retries.
function(td_register_whole_test_program name labels)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 900)
  set_property(TARGET ${name} PROPERTY TD_WHOLE_TEST_PROGRAM TRUE)
endfunction()

# Labels every test discovered in <name> with all of <labels>. Passing a list of labels through
# gtest_discover_tests' PROPERTIES keeps only the first (its discovery script splits the list
# again), so the labels are set by a script that CTest runs after the discovery has listed the
# tests in <name>_TESTS.
function(td_label_discovered_tests name labels)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${script}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# td_add_fuzz_test(NAME <name> SOURCES <files...> LIBS <targets...> LABELS <component> SECONDS <n>)
# Builds a libFuzzer target and runs it for a bounded time as one CTest test.
function(td_add_fuzz_test)
  cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TDLINK_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE td_test_headers)
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -rss_limit_mb=2048)
  set_tests_properties(${F_NAME} PROPERTIES LABELS "${F_LABELS};fuzz;unit" TIMEOUT 600)
endfunction()

# Gives every test discovered in <name> whose name matches <regex> (or the whole program, when it
# runs as one test) the CTest resource lock <lock>, so that tests sharing one fixed resource (a
# program's fixed TCP port) never run at the same time, whatever -j says. Set by a script run
# after the discovery, as the labels are.
function(td_lock_discovered_tests name regex lock)
  get_property(whole TARGET ${name} PROPERTY TD_WHOLE_TEST_PROGRAM)
  if(whole)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${lock})
    return()
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
  file(WRITE "${script}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  if(test MATCHES \"${regex}\")\n"
    "    set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK ${lock})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

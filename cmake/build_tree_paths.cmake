# Built files' paths compiled into sources. A test or the machine layer learns where a program,
# driver image or manifest of the build lies through a definition such as
#   target_compile_definitions(x_tests PRIVATE TEST_DRIVER_FILE="$<TARGET_FILE:td_test_driver>")
# written as usual in its folder. Such an absolute path on a source's command line differs from
# clone to clone, so the compiler cache missed every such source in a fresh clone in another
# folder. td_make_build_tree_paths_relative(), called once after all folders, rewrites each
# definition whose value is a built target's file or a path in the build or source folder into
#   TEST_DRIVER_FILE=TDLINK_BUILD_TREE_PATH("platform/kernel/tdtest.sys")
# (build_tree_path.h, which such sources include), relative to the build folder,
# and links the target with the one source that knows the build folder.

# td_build_tree_relative_definition(<definition> <out-var>): <definition> rewritten, or empty when
# it names no path of the build.
function(td_build_tree_relative_definition definition out)
  set(rewritten "")
  if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(\\$<TARGET_FILE:[A-Za-z0-9_.+-]+>)\"$")
    set(rewritten "${CMAKE_MATCH_1}=TDLINK_BUILD_TREE_PATH(\"$<PATH:RELATIVE_PATH,${CMAKE_MATCH_2},${CMAKE_BINARY_DIR}>\")")
  elseif(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(/[^\"$]*)\"$")
    set(name "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" in_build)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" in_source)
    if(in_build OR in_source)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE relative)
      set(rewritten "${name}=TDLINK_BUILD_TREE_PATH(\"${relative}\")")
    endif()
  endif()
  set(${out} "${rewritten}" PARENT_SCOPE)
endfunction()

# td_rewrite_build_tree_definitions(<target> <property> <out-var>): rewrites <property> of
# <target>; <out-var> is TRUE when any definition changed.
function(td_rewrite_build_tree_definitions target property out)
  get_target_property(definitions ${target} ${property})
  set(changed FALSE)
  if(definitions)
    set(result "")
    foreach(definition IN LISTS definitions)
      td_build_tree_relative_definition("${definition}" rewritten)
      if(rewritten)
        set(definition "${rewritten}")
        set(changed TRUE)
      endif()
      list(APPEND result "${definition}")
    endforeach()
    if(changed)
      set_property(TARGET ${target} PROPERTY ${property} "${result}")
    endif()
  endif()
  set(${out} ${changed} PARENT_SCOPE)
endfunction()

function(td_make_build_tree_paths_relative)
  td_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR target STREQUAL "td_build_tree_path")
      continue()
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      td_rewrite_build_tree_definitions(${target} COMPILE_DEFINITIONS own)
      if(own)
        target_link_libraries(${target} PRIVATE td_build_tree_path)
      endif()
    endif()
    td_rewrite_build_tree_definitions(${target} INTERFACE_COMPILE_DEFINITIONS interface)
    if(interface)
      target_link_libraries(${target} INTERFACE td_build_tree_path)
    endif()
  endforeach()
endfunction()

# td_check_links_without_gtest(<program> LABELS <component> unit)
# Adds the test <program>_links_without_gtest: neither the libraries <program> links (directly or
# through the libraries it links, their private ones too, since a static or shared library brings
# what it links into the program) nor the program's own symbols are GoogleTest's or GoogleMock's.
# Call it once every library the program reaches has its link libraries.
function(td_check_links_without_gtest program)
  cmake_parse_arguments(C "" "" "LABELS" ${ARGN})
  td_link_closure(${program} links)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${program}.links")
  list(JOIN links "\n" content)
  file(WRITE "${list_file}" "${content}\n")
  add_test(NAME ${program}_links_without_gtest
    COMMAND ${CMAKE_COMMAND} -DLINKS=${list_file} -DPROGRAM=$<TARGET_FILE:${program}> -DNM=${CMAKE_NM}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_links_without_gtest.cmake)
  set_tests_properties(${program}_links_without_gtest PROPERTIES LABELS "${C_LABELS}")
endfunction()

# td_link_closure(<target> <out-var>): every library <target> reaches through link libraries.
function(td_link_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(TARGET ${item})
      td_direct_links(${item} links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The libraries one target names: its own link libraries (a built target) and those it passes on.
function(td_direct_links target out)
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  set(named "")
  if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND named ${own})
    endif()
  endif()
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  if(passed)
    list(APPEND named ${passed})
  endif()
  set(links "")
  foreach(link IN LISTS named)
    # A static library passes its private libraries on as $<LINK_ONLY:...>; target_link_libraries
    # called from another folder leaves "::@..." markers around the names it adds.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(NOT link MATCHES "^::@")
      list(APPEND links "${link}")
    endif()
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

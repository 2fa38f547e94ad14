# cmake -DLINKS=<file> -DPROGRAM=<program> [-DNM=<nm>] -P check_links_without_gtest.cmake
# Fails when a library in LINKS (one a line: what the program links, directly or not) is
# GoogleTest's or GoogleMock's, or when the program holds symbols of their namespace "testing".
file(STRINGS "${LINKS}" links)
foreach(link IN LISTS links)
  string(TOLOWER "${link}" lower)
  if(lower MATCHES "gtest|gmock")
    message(FATAL_ERROR "${PROGRAM} links ${link}")
  endif()
endforeach()
if(NM)
  execute_process(COMMAND ${NM} -C "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
  endif()
  # GoogleTest's own namespace, not one that merely ends in "testing" (tdlink::testing).
  string(REGEX MATCH "[^:A-Za-z0-9_]testing::[A-Za-z_:]+" found "${symbols}")
  if(found)
    message(FATAL_ERROR "${PROGRAM} holds GoogleTest's code:${found}")
  endif()
endif()
list(LENGTH links count)
message(STATUS "${PROGRAM}: none of the ${count} libraries it links is GoogleTest's")

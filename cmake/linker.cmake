# The linker: lld, else mold, when the compiler's driver can use it, else the driver's own (GNU ld).
# The build links some 230 programs and libraries; lld links one of the larger test programs in a
# third of GNU ld's processor time, and mold is as fast.
# TDLINK_LINKER picks one (mold, lld, bfd, gold) or "default" for the driver's own; "auto" by default.
set(TDLINK_LINKER auto CACHE STRING "Linker: auto (lld, else mold, else the driver's own), default, or a -fuse-ld name")

include(CheckLinkerFlag)

# td_linker_usable(<name> <out-var>): whether the C++ driver links with -fuse-ld=<name>.
function(td_linker_usable name out)
  check_linker_flag(CXX "-fuse-ld=${name}" TD_LINKER_USABLE_${name})
  set(${out} ${TD_LINKER_USABLE_${name}} PARENT_SCOPE)
endfunction()

function(td_choose_linker)
  if(TDLINK_LINKER STREQUAL "default")
    return()
  endif()
  if(TDLINK_LINKER STREQUAL "auto")
    set(candidates lld mold)
  else()
    set(candidates ${TDLINK_LINKER})
  endif()
  foreach(linker IN LISTS candidates)
    td_linker_usable(${linker} usable)
    if(usable)
      message(STATUS "Linking with ${linker}")
      add_link_options(-fuse-ld=${linker})
      return()
    endif()
  endforeach()
  if(NOT TDLINK_LINKER STREQUAL "auto")
    message(FATAL_ERROR "TDLINK_LINKER=${TDLINK_LINKER}: the compiler cannot link with -fuse-ld=${TDLINK_LINKER}")
  endif()
  message(STATUS "Linking with the compiler driver's own linker (neither lld nor mold is installed)")
endfunction()

td_choose_linker()

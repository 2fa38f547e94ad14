# The 32-bit x86 build (a build folder of its own, configured with cmake/x86_toolchain.cmake) builds
# what an x86 computer runs and the x86 suite, not the whole tree: every deliverable under its x86
# name, the program host and the test programs below. Its tests carry the label x86 beside their
# components; `ctest -L x86` runs them.
#
# TDLINK_X64_BUILD names the folder of a 64-bit build of the same sources. With it the two-computer
# tests are mixed: an x86 computer (this build's program) and an x64 computer (the same test
# program of the 64-bit build, which holds the same scenarios), each side in turn. Without it both
# computers are x86 ones.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()
set(TDLINK_X64_BUILD "" CACHE PATH "A 64-bit build of the same sources, for the x64 computers of mixed links")

# Only the suite is built by default.
set(td_x86_folders platform drivers framework lib programs testkit tests demo)
if(TDLINK_BENCHMARKS)
  list(APPEND td_x86_folders bench)
endif()
foreach(folder IN LISTS td_x86_folders)
  set_property(DIRECTORY ${folder} PROPERTY EXCLUDE_FROM_ALL TRUE)
endforeach()
add_custom_target(td_x86_suite ALL)
get_property(td_x86_deliverables GLOBAL PROPERTY TD_DELIVERABLE_TARGETS)
add_dependencies(td_x86_suite ${td_x86_deliverables} tdprogram tdcomputer win32_calling_convention_check
  kernel_calling_convention_check)

# td_add_x86_test(NAME <name> PROGRAM <test target> [FILTER <gtest filter>] LABELS <labels...>
#                 [X64 FIRST|SECOND])
# Runs <test target> (the tests FILTER selects) as one test labelled x86 and LABELS. X64 makes the
# first or the second computer of its two-computer runs the 64-bit build's (when there is one).
function(td_add_x86_test)
  cmake_parse_arguments(X "" "NAME;PROGRAM;FILTER;X64" "LABELS" ${ARGN})
  add_dependencies(td_x86_suite ${X_PROGRAM})
  set(filter_argument)
  if(X_FILTER)
    set(filter_argument "--gtest_filter=${X_FILTER}")
  endif()
  add_test(NAME ${X_NAME} COMMAND ${X_PROGRAM} ${filter_argument})
  set_tests_properties(${X_NAME} PROPERTIES LABELS "x86;${X_LABELS}" TIMEOUT 600)
  if(X_X64 AND TDLINK_X64_BUILD)
    get_target_property(folder ${X_PROGRAM} BINARY_DIR)
    file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${folder})
    set_tests_properties(${X_NAME} PROPERTIES ENVIRONMENT
      "TDLINK_${X_X64}_COMPUTER_PROGRAM=${TDLINK_X64_BUILD}/${relative}/${X_PROGRAM}")
  endif()
endfunction()

# The x86 layouts at work, each test program whole: hostpatch's x86 build; the kernel loading
# 32-bit images, reading their imports (tdbuspci's of usbdevcore) and calling their exports, which
# are stdcall as kernel exports are on x86; the bus driver's 164-byte display-client table and u32
# client context served to a 32-bit kernel display client; the controller driver's 32-byte
# configuration-space interface query.
td_add_x86_test(NAME x86.hostpatch PROGRAM hostpatch_tests LABELS controller unit)
td_add_x86_test(NAME x86.kernel_driver_loader PROGRAM kernel_driver_loader_tests LABELS kernel unit)
td_add_x86_test(NAME x86.tdbus_display_functions PROGRAM tdbus_display_functions_tests LABELS bus unit)
td_add_x86_test(NAME x86.tdbus PROGRAM tdbus_tests LABELS bus unit)
td_add_x86_test(NAME x86.tdbuspci PROGRAM tdbuspci_tests LABELS controller unit)

# The x86 builds of the input filter (tditfltr.sys, x86 computers only, and its touch translation),
# the input library (tditapi.dll) and the system library (tdapi.dll), each with its whole test
# program.
td_add_x86_test(NAME x86.tditfltr PROGRAM tditfltr_tests LABELS input unit)
td_add_x86_test(NAME x86.tdit_touch PROGRAM tdit_touch_tests LABELS input unit)
td_add_x86_test(NAME x86.tditapi PROGRAM tditapix_tests LABELS input inputlib unit)
td_add_x86_test(NAME x86.tdapi PROGRAM tdapix_tests LABELS tdapix unit)
td_add_x86_test(NAME x86.tdapi_load PROGRAM tdapix_load_tests LABELS tdapix unit)

# The other x86 deliverables' small test programs, which cost a few compiles each: the controller
# side's USB device library (usbdevcore.sys), the bus driver's dirty-rectangle ring, its frame
# path (rectangles, pixel conversion, the JPEG encoder, pointer composition) and link
# parameters, the input service's packets and shared helpers, and the platform's class drivers an
# x86 computer loads (wdmgeneric.sys, hidclass.sys, hidparse.sys, the keyboard and mouse classes).
foreach(program usbdevcore_tests usbdevcore_host_tests)
  td_add_x86_test(NAME x86.${program} PROGRAM ${program} LABELS controller unit)
endforeach()
foreach(program tdbus_dirty_ring_tests tdbus_frame_tests link_parameters_tests)
  td_add_x86_test(NAME x86.${program} PROGRAM ${program} LABELS bus unit)
endforeach()
foreach(program tdit_packet_tests tdit_helpers_tests hid_parser_tests)
  td_add_x86_test(NAME x86.${program} PROGRAM ${program} LABELS input unit)
endforeach()
foreach(program hidclass_tests input_class_tests)
  td_add_x86_test(NAME x86.${program} PROGRAM ${program} LABELS input kernel unit)
endforeach()
td_add_x86_test(NAME x86.wdmgeneric_tests PROGRAM wdmgeneric_tests LABELS machine unit)

# Two computers: the link at each bus speed with every data channel carrying bytes both ways, and
# the file-transfer copy of a mixed folder both ways over the cable and over TCP; the x86 computer
# is the USB-host side (and the TCP listener), then the controller side (and the TCP client).
foreach(side FIRST SECOND)
  if(side STREQUAL "FIRST")
    set(x86_side controller)
  else()
    set(x86_side host)
  endif()
  td_add_x86_test(NAME x86.link_channels_x86_${x86_side} PROGRAM link_channel_tests X64 ${side}
    FILTER "AtEachSpeed/DataChannels.CarryBytesBothWaysOnEveryChannel/*" LABELS controller system)
  td_add_x86_test(NAME x86.filetransfer_copy_x86_${x86_side} PROGRAM filetransfer_copy_two_computer_tests
    X64 ${side} FILTER "Transports/TdftCopyTwoComputers.TheMixedFolderGoesToThePeerAndBackUnchanged/*"
    LABELS filetransfer system)
endforeach()

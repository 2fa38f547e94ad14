# One helper per kind of deliverable. Each builds the deliverable as an ELF object under its
# Windows file name (no "lib" prefix: the file and its shared-object name are IMAGE), gives it the
# include set of its mode (cmake/include_sets.cmake) and lists it in the deliverables manifest that
# the install step reads (platform/machine/install_step.h):
#
#   td_add_kernel_driver(NAME <target> IMAGE <image.sys> [X86_IMAGE <image.sys>] SOURCES <files...> [LIBS <targets...>]
#                        [START boot|system|auto|demand] [HARDWARE_IDS <ids...>]
#                        [CLASS_FILTERS <above|below>:<{setup class guid}>...]
#                        [PARAMETERS <dword|sz>:<name>=<value>...] [PROCESSORS <x86|x64>...] [TEST])
#   td_add_export_driver(NAME <target> IMAGE <image.sys> SOURCES <files...> [LIBS <targets...>] [TEST])
#   td_add_dll(NAME <target> IMAGE <image.dll> [X86_IMAGE <image.dll>] SOURCES <files...> [LIBS <targets...>])
#
# X86_IMAGE is the deliverable's name in the 32-bit x86 build (cmake/x86_toolchain.cmake), where it
# differs from the x64 name ("hostpatch.sys" for "hostpatch64.sys").
#
# A kernel driver's START is the start type of the service the install writes (demand when not
# given) and HARDWARE_IDS the Plug and Play IDs it serves (the install enters each in the
# installed-driver table, as an INF's models are); CLASS_FILTERS makes it an upper filter of setup
# classes, above or below the class's own driver, PARAMETERS are values of its Parameters key, and
# PROCESSORS limits it to computers of those processors (every computer when not given). An export driver is copied beside the drivers
# and gets no service. A driver that imports an export driver lists the export driver's target in
# LIBS, so that its needed list names the export driver's image as a Windows import table would,
# and the service loader loads the export driver from the computer's image before it
# (platform/kernel/export_driver.h). Every driver links the kernel stand-in. TEST marks a driver
# that only tests load: it is test code (it sees the whole tree) and stays out of the manifest.
# A DLL is a user-mode library; the install copies it into the program folder. It links no kernel
# stand-in: its system calls come from the process that loads it (cmake/user_mode_link_check.cmake).

function(td_windows_file_name target image)
  if(NOT image MATCHES "^([^./\\\\]+)\\.([A-Za-z]+)$")
    message(FATAL_ERROR "deliverable image ${image} must be a file name with one extension")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${CMAKE_MATCH_1}"
    SUFFIX ".${CMAKE_MATCH_2}")
endfunction()

# The arguments every helper needs, parsed into D_NAME, D_IMAGE and D_SOURCES by its caller; in the
# x86 build D_IMAGE becomes the x86 name when D_X86_IMAGE gives one.
macro(td_require_name_image_sources helper)
  if(NOT D_NAME OR NOT D_IMAGE OR NOT D_SOURCES)
    message(FATAL_ERROR "${helper} needs NAME, IMAGE and SOURCES")
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND D_X86_IMAGE)
    set(D_IMAGE ${D_X86_IMAGE})
  endif()
endmacro()

function(td_list_deliverable line)
  set_property(GLOBAL APPEND PROPERTY TD_DELIVERABLES "${line}")
endfunction()

# Every deliverable's target, for what must build them all (an installation needs each file the
# manifest lists).
function(td_list_deliverable_target target)
  set_property(GLOBAL APPEND PROPERTY TD_DELIVERABLE_TARGETS ${target})
endfunction()

function(td_add_driver_target name image test sources libs)
  if(NOT image MATCHES "^[^./\\\\]+\\.(sys|SYS)$")
    message(FATAL_ERROR "kernel driver image ${image} must be a file name ending in .sys")
  endif()
  add_library(${name} SHARED ${sources})
  td_windows_file_name(${name} ${image})
  if(test)
    target_link_libraries(${name} PRIVATE td_test_headers)
  else()
    target_link_libraries(${name} PRIVATE td_kernel_mode_headers)
  endif()
  target_link_libraries(${name} PRIVATE td_kernel ${libs})
endfunction()

function(td_add_kernel_driver)
  cmake_parse_arguments(D "TEST" "NAME;IMAGE;X86_IMAGE;START" "SOURCES;LIBS;HARDWARE_IDS;CLASS_FILTERS;PARAMETERS;PROCESSORS" ${ARGN})
  td_require_name_image_sources(td_add_kernel_driver)
  if(NOT D_START)
    set(D_START demand)
  endif()
  if(NOT D_START MATCHES "^(boot|system|auto|demand)$")
    message(FATAL_ERROR "kernel driver ${D_IMAGE}: START must be boot, system, auto or demand")
  endif()
  td_add_driver_target(${D_NAME} ${D_IMAGE} "${D_TEST}" "${D_SOURCES}" "${D_LIBS}")
  if(D_TEST)
    return()
  endif()
  td_list_deliverable("kernel_driver ${D_IMAGE} ${D_START} $<TARGET_FILE:${D_NAME}>")
  td_list_deliverable_target(${D_NAME})
  foreach(id IN LISTS D_HARDWARE_IDS)
    td_list_deliverable("hardware_id ${D_IMAGE} - ${id}")
  endforeach()
  foreach(filter IN LISTS D_CLASS_FILTERS)
    string(REGEX REPLACE "^(above|below):" "\\1 " filter_line "${filter}")
    td_list_deliverable("class_filter ${D_IMAGE} ${filter_line}")
  endforeach()
  foreach(parameter IN LISTS D_PARAMETERS)
    string(REGEX REPLACE "^(dword|sz):" "\\1 " parameter_line "${parameter}")
    td_list_deliverable("parameter ${D_IMAGE} ${parameter_line}")
  endforeach()
  foreach(processor IN LISTS D_PROCESSORS)
    td_list_deliverable("processor ${D_IMAGE} - ${processor}")
  endforeach()
endfunction()

function(td_add_export_driver)
  cmake_parse_arguments(D "TEST" "NAME;IMAGE" "SOURCES;LIBS" ${ARGN})
  td_require_name_image_sources(td_add_export_driver)
  td_add_driver_target(${D_NAME} ${D_IMAGE} "${D_TEST}" "${D_SOURCES}" "${D_LIBS}")
  if(NOT D_TEST)
    td_list_deliverable("export_driver ${D_IMAGE} - $<TARGET_FILE:${D_NAME}>")
    td_list_deliverable_target(${D_NAME})
  endif()
endfunction()

function(td_add_dll)
  cmake_parse_arguments(D "" "NAME;IMAGE;X86_IMAGE" "SOURCES;LIBS" ${ARGN})
  td_require_name_image_sources(td_add_dll)
  if(NOT D_IMAGE MATCHES "^[^./\\\\]+\\.(dll|DLL)$")
    message(FATAL_ERROR "library image ${D_IMAGE} must be a file name ending in .dll")
  endif()
  add_library(${D_NAME} SHARED ${D_SOURCES})
  td_windows_file_name(${D_NAME} ${D_IMAGE})
  # Callers of the library link it with what it is built on, as they did when it was a plain library.
  target_link_libraries(${D_NAME} PRIVATE td_user_mode_headers PUBLIC ${D_LIBS})
  td_list_deliverable("library ${D_IMAGE} - $<TARGET_FILE:${D_NAME}>")
  td_list_deliverable_target(${D_NAME})
  set_property(GLOBAL APPEND PROPERTY TD_DLL_TARGETS ${D_NAME})
endfunction()

# Writes ${CMAKE_BINARY_DIR}/deliverables.manifest from every deliverable added so far; the top
# CMakeLists.txt calls it once, after all folders.
function(td_write_deliverables_manifest)
  get_property(lines GLOBAL PROPERTY TD_DELIVERABLES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.manifest CONTENT "${content}\n")
endfunction()

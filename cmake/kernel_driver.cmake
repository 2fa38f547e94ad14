# td_add_kernel_driver(NAME <target> IMAGE <image.sys> SOURCES <files...> [LIBS <targets...>]
#                      [START boot|system|auto|demand] [HARDWARE_IDS <ids...>] [EXPORT] [TEST])
# Builds a kernel driver as an ELF shared object named like its Windows image: the file and its
# shared-object name are IMAGE ("tdbus.sys"), with no "lib" prefix. A driver that imports an
# export driver lists the export driver's target in LIBS, so that its needed list names the
# export driver's image as a Windows import table would, and the service loader loads the export
# driver from the computer's image before it (platform/kernel/export_driver.h). Every driver links
# the kernel stand-in.
#
# Drivers that are deliverables of the system go into the deliverables manifest that the install
# step reads (platform/machine/install_step.h): START is the start type of the service the install
# writes (demand when not given), HARDWARE_IDS the Plug and Play IDs the driver serves (the install
# enters each in the installed-driver table, as an INF's models are), EXPORT marks an export driver
# (copied, no service). TEST marks a driver that only tests load; it stays out of the manifest.
function(td_add_kernel_driver)
  cmake_parse_arguments(D "TEST;EXPORT" "NAME;IMAGE;START" "SOURCES;LIBS;HARDWARE_IDS" ${ARGN})
  if(NOT D_NAME OR NOT D_IMAGE OR NOT D_SOURCES)
    message(FATAL_ERROR "td_add_kernel_driver needs NAME, IMAGE and SOURCES")
  endif()
  if(NOT D_START)
    set(D_START demand)
  endif()
  if(NOT D_START MATCHES "^(boot|system|auto|demand)$")
    message(FATAL_ERROR "kernel driver ${D_IMAGE}: START must be boot, system, auto or demand")
  endif()
  if(NOT D_IMAGE MATCHES "^([^./\\\\]+)\\.(sys|SYS)$")
    message(FATAL_ERROR "kernel driver image ${D_IMAGE} must be a file name ending in .sys")
  endif()
  add_library(${D_NAME} SHARED ${D_SOURCES})
  set_target_properties(${D_NAME} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${CMAKE_MATCH_1}"
    SUFFIX ".${CMAKE_MATCH_2}")
  target_link_libraries(${D_NAME} PRIVATE td_kernel ${D_LIBS})
  if(D_TEST)
    return()
  endif()
  if(D_EXPORT)
    if(D_HARDWARE_IDS)
      message(FATAL_ERROR "export driver ${D_IMAGE} serves no device: no HARDWARE_IDS")
    endif()
    set(line "export_driver ${D_IMAGE} - $<TARGET_FILE:${D_NAME}>")
  else()
    set(line "kernel_driver ${D_IMAGE} ${D_START} $<TARGET_FILE:${D_NAME}>")
  endif()
  set_property(GLOBAL APPEND PROPERTY TD_DELIVERABLES "${line}")
  foreach(id IN LISTS D_HARDWARE_IDS)
    set_property(GLOBAL APPEND PROPERTY TD_DELIVERABLES "hardware_id ${D_IMAGE} - ${id}")
  endforeach()
endfunction()

# Writes ${CMAKE_BINARY_DIR}/deliverables.manifest from every deliverable added so far; the top
# CMakeLists.txt calls it once, after all folders.
function(td_write_deliverables_manifest)
  get_property(lines GLOBAL PROPERTY TD_DELIVERABLES)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.manifest CONTENT "${content}\n")
endfunction()

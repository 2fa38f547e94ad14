# td_add_kernel_driver(NAME <target> IMAGE <image.sys> SOURCES <files...> [LIBS <targets...>] [TEST])
# Builds a kernel driver as an ELF shared object named like its Windows image: the file and its
# shared-object name are IMAGE ("tdbus.sys"), with no "lib" prefix. A driver that imports an
# export driver lists the export driver's target in LIBS, so that its needed list names the
# export driver's image as a Windows import table would, and the service loader loads the export
# driver from the computer's image before it (platform/kernel/export_driver.h). Every driver links
# the kernel stand-in.
#
# Drivers that are deliverables of the system are recorded for the install step (global property
# TD_KERNEL_DRIVERS, entries "<image>=<built file>"); TEST marks a driver that only tests load.
function(td_add_kernel_driver)
  cmake_parse_arguments(D "TEST" "NAME;IMAGE" "SOURCES;LIBS" ${ARGN})
  if(NOT D_NAME OR NOT D_IMAGE OR NOT D_SOURCES)
    message(FATAL_ERROR "td_add_kernel_driver needs NAME, IMAGE and SOURCES")
  endif()
  if(NOT D_IMAGE MATCHES "^([^./\\\\]+)\\.(sys|SYS)$")
    message(FATAL_ERROR "kernel driver image ${D_IMAGE} must be a file name ending in .sys")
  endif()
  add_library(${D_NAME} SHARED ${D_SOURCES})
  set_target_properties(${D_NAME} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${CMAKE_MATCH_1}"
    SUFFIX ".${CMAKE_MATCH_2}"
    TD_IMAGE_NAME "${D_IMAGE}")
  target_link_libraries(${D_NAME} PRIVATE td_kernel ${D_LIBS})
  if(NOT D_TEST)
    set_property(GLOBAL APPEND PROPERTY TD_KERNEL_DRIVERS "${D_IMAGE}=$<TARGET_FILE:${D_NAME}>")
  endif()
endfunction()

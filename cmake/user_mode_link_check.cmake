# td_check_user_mode_links(LABELS <labels...>)
# Adds the test <library>_needs_no_kernel for every user-mode library of the build: the shared
# libraries of platform/win32, the DLL deliverables (td_add_dll) and the modules that programs and
# tests load with dlopen (MODULE libraries: programs' images, test DLLs). Each fails when the
# library's ELF needed list names, directly or through the build's libraries it needs, the kernel
# stand-in, the HAL or a device model (platform/hw). User mode reaches the kernel only through its
# system calls, which the process that loads the library provides (td_in_process_kernel in the
# kernel's own process). Call it once every library has been added.
function(td_check_user_mode_links)
  cmake_parse_arguments(C "" "" "LABELS" ${ARGN})
  td_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(user_mode "")
  set(kernel_side td_kernel td_hal)
  set(libraries "")
  set(win32_folder "${PROJECT_SOURCE_DIR}/platform/win32")
  set(device_model_folder "${PROJECT_SOURCE_DIR}/platform/hw")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      continue()
    endif()
    list(APPEND libraries ${target})
    # A library built beside user mode that runs in the kernel's process (the window station).
    get_target_property(kernel_process ${target} TD_KERNEL_PROCESS)
    if(kernel_process)
      continue()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX win32_folder "${folder}" NORMALIZE in_win32)
    cmake_path(IS_PREFIX device_model_folder "${folder}" NORMALIZE is_device_model)
    if(type STREQUAL "MODULE_LIBRARY" OR in_win32)
      list(APPEND user_mode ${target})
    elseif(is_device_model)
      list(APPEND kernel_side ${target})
    endif()
  endforeach()
  get_property(dlls GLOBAL PROPERTY TD_DLL_TARGETS)
  list(APPEND user_mode ${dlls})
  list(REMOVE_DUPLICATES user_mode)

  # What the check reads: the file of every library of the build by the name a needed list gives
  # it, and the names of the kernel's side.
  set(content "set(BUILD_LIBRARIES)\n")
  foreach(library IN LISTS libraries)
    string(APPEND content "list(APPEND BUILD_LIBRARIES \"$<TARGET_FILE_NAME:${library}>=$<TARGET_FILE:${library}>\")\n")
  endforeach()
  string(APPEND content "set(KERNEL_SIDE)\n")
  foreach(library IN LISTS kernel_side)
    string(APPEND content "list(APPEND KERNEL_SIDE \"$<TARGET_FILE_NAME:${library}>\")\n")
  endforeach()
  set(libraries_file "${CMAKE_CURRENT_BINARY_DIR}/user_mode_links.cmake")
  file(GENERATE OUTPUT "${libraries_file}" CONTENT "${content}")

  foreach(library IN LISTS user_mode)
    add_test(NAME ${library}_needs_no_kernel
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${library}> -DLIBRARIES=${libraries_file}
              -DREADELF=${CMAKE_READELF} -P ${PROJECT_SOURCE_DIR}/cmake/check_needs_no_kernel.cmake)
    set_tests_properties(${library}_needs_no_kernel PROPERTIES LABELS "${C_LABELS}")
  endforeach()
  # The check itself, on a module that links the kernel (the pool's stand-in driver module): it must
  # name what it found.
  add_test(NAME needs_no_kernel_check_catches_a_module_that_links_the_kernel
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:td_kernel_test_module> -DLIBRARIES=${libraries_file}
            -DREADELF=${CMAKE_READELF} -P ${PROJECT_SOURCE_DIR}/cmake/check_needs_no_kernel.cmake)
  set_tests_properties(needs_no_kernel_check_catches_a_module_that_links_the_kernel PROPERTIES
    LABELS "${C_LABELS}" PASS_REGULAR_EXPRESSION "libtd_kernel_test_module\\.so needs libtd_kernel\\.so")
endfunction()

# td_targets_below(<folder> <out-var>): the targets of <folder> and of every folder added below it.
function(td_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    td_targets_below(${subfolder} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

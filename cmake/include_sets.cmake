# The include folders a target may see, as usage requirements to link.
#
# System code sees what it would see on Windows: the public Windows headers of its mode (user or
# kernel) and the shared ones, the system's shared contracts (include/), and the code its kind of
# deliverable carries in (the drivers' common routines, the libraries' object framework). Its own
# folder comes with quoted includes. Platform internals are not on its path: the public headers
# reach them by relative includes.
#
# Test code (tests, fixtures, test drivers, benchmarks, the main job's program) also sees the
# whole tree from its root, to reach platform internals, the stand-in's controls and a driver's
# private headers.
add_library(td_kernel_mode_headers INTERFACE)
target_include_directories(td_kernel_mode_headers INTERFACE
  ${PROJECT_SOURCE_DIR}/platform/include/km
  ${PROJECT_SOURCE_DIR}/platform/include/shared
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/drivers/common)

add_library(td_user_mode_headers INTERFACE)
target_include_directories(td_user_mode_headers INTERFACE
  ${PROJECT_SOURCE_DIR}/platform/include/um
  ${PROJECT_SOURCE_DIR}/platform/include/shared
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/framework)

add_library(td_test_headers INTERFACE)
target_include_directories(td_test_headers INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(td_test_headers INTERFACE td_kernel_mode_headers td_user_mode_headers)

# The input drivers' shared helper routines, carried by the drivers that link them.
add_library(td_tdit_helper_headers INTERFACE)
target_include_directories(td_tdit_helper_headers INTERFACE ${PROJECT_SOURCE_DIR}/drivers/tditcommon)

if(TDLINK_SANITIZE)
  set(TDLINK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TDLINK_SANITIZER_FLAGS})
  add_link_options(${TDLINK_SANITIZER_FLAGS})
endif()

# libFuzzer comes with clang only: a TDLINK_FUZZ=ON given with another compiler is set aside.
if(TDLINK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(STATUS "libFuzzer targets need clang; they are left out of this build")
  set(TDLINK_FUZZ OFF)
endif()

# Every warning is on for the system's and the platform's own code. The project's scripts and CI
# make them errors (TDLINK_WERROR); a plain configure leaves them warnings, so that a newer compiler
# with a new warning does not stop a user's build.
option(TDLINK_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(TDLINK_WERROR)
  add_compile_options(-Werror)
endif()

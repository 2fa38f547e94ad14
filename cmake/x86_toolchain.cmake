# The 32-bit x86 build: the same sources for i686 (gcc or clang with -m32), with the libraries of
# Debian's i386 multiarch packages (scripts/setup.sh installs them). Configure a build folder of its
# own with -DCMAKE_TOOLCHAIN_FILE=cmake/x86_toolchain.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
# 64-bit file offsets and times, as Windows has on x86 too (files past 2 GiB, file times past 2038).
set(td_x86_flags "-m32 -march=i686 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "${td_x86_flags}")
# The 64-bit Windows types carry an 8-byte alignment on x86 (platform/base/windows_types.h); GCC says
# that a template argument drops it (std::vector<ULONGLONG>), which is what the containers want.
set(CMAKE_CXX_FLAGS_INIT "${td_x86_flags} -Wno-ignored-attributes")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB64_PATHS OFF)

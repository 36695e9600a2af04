# Cross-compiling for Windows with Debian's mingw-w64 compilers (the posix
# thread variants). Included by the per-architecture files, which set
# MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthreads) is linked into every
# program and library, so none needs a compiler runtime DLL at run time.
set(MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${MINGW_STATIC_RUNTIME}")

# Installed with the MpFramework SDK (under P/share/MpFramework/toolchains),
# the toolchain points find_package at the SDK it came with; a cross build
# searches for packages only under the mingw-w64 root and would not find it.
get_filename_component(_mp_sdk_package "${CMAKE_CURRENT_LIST_DIR}/../../../lib/cmake/MpFramework"
  ABSOLUTE)
if(EXISTS "${_mp_sdk_package}/MpFrameworkConfig.cmake")
  set(MpFramework_DIR "${_mp_sdk_package}" CACHE PATH "The MpFramework package")
endif()
unset(_mp_sdk_package)

# 32-bit Windows (x86) with i686-w64-mingw32-g++-posix.
set(CMAKE_SYSTEM_PROCESSOR X86)
set(MINGW_TRIPLE i686-w64-mingw32)
# SSE2, which every x86 processor a current Windows runs on has, so that block
# fills are vectorised. Scalar float arithmetic stays on the x87 unit (GCC's
# default -mfpmath=387 on x86), so long double and float results do not change.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# The build type of a project that names none: Release, so that a module
# library and its tests are built optimised, as a host runs them, unless the
# author asks for another (-DCMAKE_BUILD_TYPE=Debug, or the CMAKE_BUILD_TYPE
# environment variable, which CMake reads before this runs). Multi-config
# generators pick the type at build time and are left alone.
#
# Included by MpFrameworkConfig.cmake, so find_package(MpFramework) brings
# it, wherever the project calls it: the cache entry serves every folder of
# the project, the plain variable the calling folder.
get_property(_mp_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT _mp_multi_config AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING
    "The build type: Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
  set(CMAKE_BUILD_TYPE Release)
  message(STATUS "No build type given: building Release "
    "(-DCMAKE_BUILD_TYPE=Debug for a debug build)")
endif()
unset(_mp_multi_config)

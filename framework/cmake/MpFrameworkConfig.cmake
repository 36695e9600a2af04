# The installed MpFramework: the framework as sources, compiled into each
# module library with the module's own compiler, so one installation serves
# every target (Linux, and Windows x64 and x86 with the mingw-w64 toolchain
# files under share/MpFramework/toolchains).
#
#   find_package(MpFramework 1.1 REQUIRED)
#   mp_add_module_library(MyModule SOURCES MyModule.cpp DESCRIPTION MyModule.xml)
#
# A project that names no build type is built Release (MpDefaultBuildType.cmake).
#
# Targets:
#   MpFramework::headers    the include folder (#include "MpModule.h"), C++20
#   MpFramework::framework  the headers and the framework's sources
#   MpFramework::driver     the driver a host is built on (#include
#                           "MpDriver.h"): host object, events, sleep and wake
#   MpFramework::testing    the test host (#include "MpTestHost.h") for a
#                           module's unit tests; brings MpFramework::framework
#                           and MpFramework::driver
# Variables:
#   MpFramework_INCLUDE_DIR the folder of MpModule.h
#   MP_FRAMEWORK_LIBRARY_DIR the templates mp_add_module_library uses
#   MP_FRAMEWORK_LV2_DIR    the LV2 adapter's sources
#   MP_LV2_GENERATOR        the mphost installed beside the SDK, which writes
#                           the LV2 bundles' Turtle files (unless set before)
get_filename_component(_mp_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

set(MpFramework_INCLUDE_DIR "${_mp_prefix}/include/MpFramework")
set(MP_FRAMEWORK_LIBRARY_DIR "${_mp_prefix}/share/MpFramework/library")
set(MP_FRAMEWORK_LV2_DIR "${_mp_prefix}/share/MpFramework/lv2")
if(NOT MP_LV2_GENERATOR AND EXISTS "${_mp_prefix}/bin/mphost")
  set(MP_LV2_GENERATOR "${_mp_prefix}/bin/mphost")
endif()

if(NOT TARGET MpFramework::headers)
  add_library(MpFramework::headers INTERFACE IMPORTED)
  set_target_properties(MpFramework::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${MpFramework_INCLUDE_DIR}"
    INTERFACE_COMPILE_FEATURES cxx_std_20)

  file(GLOB _mp_sources "${_mp_prefix}/share/MpFramework/src/*.cpp")
  add_library(MpFramework::framework INTERFACE IMPORTED)
  set_target_properties(MpFramework::framework PROPERTIES
    INTERFACE_SOURCES "${_mp_sources}"
    INTERFACE_LINK_LIBRARIES MpFramework::headers)
  unset(_mp_sources)

  add_library(MpFramework::driver INTERFACE IMPORTED)
  set_target_properties(MpFramework::driver PROPERTIES
    INTERFACE_SOURCES "${_mp_prefix}/share/MpFramework/driver/MpDriver.cpp;${_mp_prefix}/share/MpFramework/driver/MpCallRecorder.cpp"
    INTERFACE_LINK_LIBRARIES MpFramework::headers)

  add_library(MpFramework::testing INTERFACE IMPORTED)
  set_target_properties(MpFramework::testing PROPERTIES
    INTERFACE_SOURCES "${_mp_prefix}/share/MpFramework/testing/MpTestHost.cpp"
    INTERFACE_LINK_LIBRARIES "MpFramework::framework;MpFramework::driver")
endif()
unset(_mp_prefix)

include("${CMAKE_CURRENT_LIST_DIR}/MpDefaultBuildType.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/MpModuleLibrary.cmake")

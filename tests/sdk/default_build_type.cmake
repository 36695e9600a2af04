# Installs the SDK into a scratch prefix and configures a small module
# project against it: with no build type its module library compiles
# optimised (Release), and so does every target of the project, though only a
# subfolder calls find_package; a build type the author names stays; a
# multi-config generator gets no build type forced on it.
#
#   cmake -DBUILD_DIR=<configured build> -DWORK_DIR=<scratch> -P default_build_type.cmake
foreach(variable BUILD_DIR WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "set ${variable}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing the SDK failed:\n${output}")
endif()

# The project: a plain library in the top folder, which does not use the SDK,
# and a module library in the subfolder, which finds it.
set(project "${WORK_DIR}/source")
file(MAKE_DIRECTORY "${project}/sub")
file(WRITE "${project}/m.cpp" "int m() { return 0; }\n")
file(WRITE "${project}/m.xml" "<PluginList/>")
file(COPY "${project}/m.cpp" "${project}/m.xml" DESTINATION "${project}/sub")
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(BuildType LANGUAGES CXX)
add_subdirectory(sub)
add_library(Top OBJECT m.cpp)
")
file(WRITE "${project}/sub/CMakeLists.txt" "find_package(MpFramework 1.1 REQUIRED)
mp_add_module_library(Sub SOURCES m.cpp DESCRIPTION m.xml)
")

set(failures "")

# configure NAME [CMAKE OPTIONS...]: sets output and cache_type, the build
# type in the cache ("" when there is none).
macro(configure name)
  set(build "${WORK_DIR}/${name}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${build}" "-DCMAKE_PREFIX_PATH=${prefix}"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: configuration failed:\n${output}")
  endif()
  file(STRINGS "${build}/CMakeCache.txt" cache_type REGEX "^CMAKE_BUILD_TYPE:")
  string(REGEX REPLACE "^[^=]*=" "" cache_type "${cache_type}")
endmacro()

# expect_flags NAME TARGET PRESENT ABSENT: the compile command of the
# target's m.cpp has the option PRESENT and not ABSENT.
function(expect_flags name target present absent)
  file(READ "${WORK_DIR}/${name}/compile_commands.json" commands)
  string(REGEX MATCH "\"command\": \"[^\"]*CMakeFiles/${target}.dir/[^\"]*m\\.cpp\\.o[^\"]*\"" command
    "${commands}")
  if(NOT command)
    set(failures "${failures}${name}: no compile command for ${target}'s m.cpp\n" PARENT_SCOPE)
  elseif(NOT command MATCHES " ${present}( |\")" OR command MATCHES " ${absent}( |\")")
    set(failures "${failures}${name}: ${target} compiles without ${present} or with ${absent}: ${command}\n"
      PARENT_SCOPE)
  else()
    message(STATUS "${name}: ${target} compiles with ${present}")
  endif()
endfunction()

configure(none)
if(NOT cache_type STREQUAL "Release")
  string(APPEND failures "none: the build type is '${cache_type}', expected Release\n")
endif()
expect_flags(none Top -O3 -O0)
expect_flags(none Sub -O3 -O0)

configure(debug -DCMAKE_BUILD_TYPE=Debug)
if(NOT cache_type STREQUAL "Debug")
  string(APPEND failures "debug: the build type is '${cache_type}', expected Debug\n")
endif()
expect_flags(debug Top -g -O3)
expect_flags(debug Sub -g -O3)

find_program(ninja NAMES ninja ninja-build)
if(NOT ninja)
  string(APPEND failures "multi-config: no ninja to configure with Ninja Multi-Config\n")
else()
  configure(multi -G "Ninja Multi-Config" "-DCMAKE_MAKE_PROGRAM=${ninja}")
  if(NOT cache_type STREQUAL "")
    string(APPEND failures "multi-config: the build type '${cache_type}' was set\n")
  elseif(output MATCHES "building Release")
    string(APPEND failures "multi-config: the SDK chose a build type:\n${output}\n")
  else()
    message(STATUS "multi-config: no build type set")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()

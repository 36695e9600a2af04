# mp_add_module_library: builds a module library that the host loads, from the
# module's sources, the framework's sources and the module description.
#
#   mp_add_module_library(<name>
#     SOURCES <file>...          the module's sources (at least one)
#     DESCRIPTION <file.xml>     the module description, carried byte for byte
#     [MANIFEST <file>]          Windows only: the application manifest; default
#                                asks for asInvoker without uiAccess
#     [NO_FRAMEWORK]             the sources implement the host interface and
#                                MP_GetFactory themselves; only the framework's
#                                headers are used
#     [LV2]                      Linux: also the LV2 bundle lv2/<name>.lv2/ in
#                                the top build folder (see below); the
#                                mingw-w64 builds accept it and make nothing of it
#     [LV2_FACTS <file.json>])   what LV2 needs beyond the description: URIs,
#                                control ranges and defaults, CV pins, class,
#                                licence, author, units, scale points, groups,
#                                presets (docs/lv2.md)
#
# The result is <name>.so on Linux and <name>.dll with the mingw-w64
# toolchains. Either exports MP_GetFactory and nothing else. The .so carries
# the description in the non-allocated section .gmpxml; the .dll carries it as
# resource GMPXML/1 (language 5129, code page 1252) and the manifest as
# resource 24/2 (language 1033), and has the compiler's runtime linked in, so
# that it imports only system DLLs; its std::terminate message names the
# exception's type mangled (MpTerminateHandler.cpp); its entry point gives back
# at unload what the runtime keeps for the process (TLS indexes, the loading
# thread's handles, libstdc++'s exception pool: MpLibraryUnload.cpp), so a
# host can load and unload it for ever. Relative paths are taken
# from the calling CMakeLists.txt's folder.
#
# With LV2, the folder <name>.lv2/ in the folder lv2/ of the top build folder
# (CMAKE_BINARY_DIR), where every bundle of the build lies and nothing else,
# so that LV2_PATH can point there, holds manifest.ttl, <name>.ttl,
# presets.ttl when the facts give presets, and the binary <name>.so (target
# <name>_lv2): the same sources,
# the framework and the LV2 adapter, exporting lv2_descriptor and nothing
# else. `mphost lv2` writes the Turtle files and the adapter's tables from the
# description and the facts at build time; with an installed SDK it first
# checks them at configure time, so bad facts stop configuration with a
# message naming the module, pin and fact. install() puts the bundle under
# lib/lv2, unless the variable MP_LV2_INSTALL is OFF where the function is
# called. The LV2 headers come from pkg-config (lv2, Debian's lv2-dev).
#
# Whoever includes this file has set MP_FRAMEWORK_LIBRARY_DIR to the folder of
# the library templates, and, before calling the function, has defined the
# targets MpFramework::headers, MpFramework::framework and (for LV2)
# MpFramework::driver, set
# MP_FRAMEWORK_LV2_DIR to the adapter's folder, and set either
# MP_LV2_GENERATOR_TARGET to the mphost target of the same build or
# MP_LV2_GENERATOR to an installed mphost.

include_guard(GLOBAL)

if(NOT MP_FRAMEWORK_LIBRARY_DIR)
  message(FATAL_ERROR "MpModuleLibrary.cmake: MP_FRAMEWORK_LIBRARY_DIR is not set")
endif()

# Every loop starts on a 32-byte boundary, so a hot loop of up to 32 bytes, such
# as a block fill, lies in one 32-byte block of code. Left to the code before
# it, a loop can straddle a 64-byte boundary, which costs some processors about
# two cycles per iteration. Module libraries are compiled with it; a project
# that builds more (hosts, benchmarks) can give it to those too.
set(MP_LOOP_PLACEMENT_OPTIONS -falign-loops=32)

# Resolves a file argument against the calling folder, or stops configuration
# with a message that names the argument.
function(_mp_module_file out function name argument path)
  if(NOT path)
    message(FATAL_ERROR "${function}(${name}): ${argument} is missing; give the ${argument} file")
  endif()
  get_filename_component(full "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${full}")
    message(FATAL_ERROR "${function}(${name}): the ${argument} file '${full}' does not exist")
  endif()
  if(IS_DIRECTORY "${full}")
    message(FATAL_ERROR "${function}(${name}): the ${argument} '${full}' is a folder, not a file")
  endif()
  # The path ends up inside an assembler string.
  if(full MATCHES "[\"\\\n]")
    message(FATAL_ERROR "${function}(${name}): the ${argument} path '${full}' holds a quote, backslash or line end, which the assembler cannot take")
  endif()
  set(${out} "${full}" PARENT_SCOPE)
endfunction()

# Adds to target the source that carries the description (and, on Windows, the
# manifest) in the library file. Internal: for libraries that cannot use
# mp_add_module_library's link rules, such as the validator's faulty ones.
function(_mp_module_description target description manifest)
  set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/${target}.description.cpp")
  file(CONFIGURE OUTPUT "${wrapper}" CONTENT
"// Generated for ${target} by mp_add_module_library.
#define MP_DESCRIPTION_FILE \"${description}\"
#define MP_MANIFEST_FILE \"${manifest}\"
#include \"${MP_FRAMEWORK_LIBRARY_DIR}/MpLibraryResources.cpp\"
")
  target_sources(${target} PRIVATE "${wrapper}")
  # The assembler reads both files; a change to either rebuilds the object.
  set_source_files_properties("${wrapper}" PROPERTIES OBJECT_DEPENDS "${description};${manifest}")
endfunction()

# The link rules of a module library: the one export, the static runtime on
# Windows (with a terminate handler that leaves the runtime's demangler out,
# and an entry point that gives back what the runtime keeps when the DLL is
# unloaded), every symbol resolved at link time on Linux.
function(_mp_module_link_rules target)
  if(WIN32)
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
    set(MP_LIBRARY_FILE "${target}.dll")
    configure_file("${MP_FRAMEWORK_LIBRARY_DIR}/MpExports.def.in" "${def}" @ONLY)
    target_sources(${target} PRIVATE "${def}" "${MP_FRAMEWORK_LIBRARY_DIR}/MpTerminateHandler.cpp"
      "${MP_FRAMEWORK_LIBRARY_DIR}/MpLibraryUnload.cpp")
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE -Wl,--entry=_MpLibraryEntry@12)
    else()
      target_link_options(${target} PRIVATE -Wl,--entry=MpLibraryEntry)
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # The entry is __stdcall, so the compiler names it _MP_GetFactory@4; the
      # .def exports it under its plain name and the linker matches the two.
      target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    endif()
  else()
    set(map "${MP_FRAMEWORK_LIBRARY_DIR}/MpExports.map")
    target_link_options(${target} PRIVATE "-Wl,--version-script=${map}" -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  endif()
endfunction()

# The LV2 bundle of a module library: the generated Turtle files and tables,
# and the binary built from the library's sources and the adapter.
function(_mp_module_lv2_bundle name description facts sources)
  set(bundle "${CMAKE_BINARY_DIR}/lv2/${name}.lv2")
  set(tables "${CMAKE_CURRENT_BINARY_DIR}/${name}.lv2tables.cpp")
  set(arguments lv2 "${description}" --library "${name}")
  if(facts)
    list(APPEND arguments --facts "${facts}")
  endif()
  if(MP_LV2_GENERATOR_TARGET)
    # In this source tree: mphost is built first; bad facts stop the build.
    set(generator "$<TARGET_FILE:${MP_LV2_GENERATOR_TARGET}>")
    set(generator_target ${MP_LV2_GENERATOR_TARGET})
  elseif(MP_LV2_GENERATOR)
    set(generator "${MP_LV2_GENERATOR}")
    set(generator_target "${MP_LV2_GENERATOR}")
    execute_process(COMMAND "${generator}" ${arguments}
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE message)
    if(NOT status EQUAL 0)
      string(STRIP "${message}" message)
      message(FATAL_ERROR "mp_add_module_library(${name}): ${message}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${description};${facts}")
  else()
    message(FATAL_ERROR "mp_add_module_library(${name}): LV2 needs mphost, which the SDK installs in its bin folder; set MP_LV2_GENERATOR to it")
  endif()
  if(NOT TARGET _mp_lv2_headers)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(_MP_LV2 REQUIRED IMPORTED_TARGET GLOBAL lv2)
    add_library(_mp_lv2_headers INTERFACE IMPORTED GLOBAL)
    set_target_properties(_mp_lv2_headers PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::_MP_LV2)
  endif()
  add_custom_command(
    OUTPUT "${bundle}/manifest.ttl" "${bundle}/${name}.ttl" "${tables}"
    COMMAND "${generator}" ${arguments} --bundle "${bundle}" --tables "${tables}"
    DEPENDS "${description}" ${facts} ${generator_target}
    COMMENT "LV2 description of ${name}"
    VERBATIM)
  add_library(${name}_lv2 MODULE ${sources} "${tables}" "${MP_FRAMEWORK_LV2_DIR}/MpLv2Adapter.cpp"
    "${bundle}/manifest.ttl" "${bundle}/${name}.ttl")
  set_target_properties(${name}_lv2 PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${bundle}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name}_lv2 PRIVATE "${MP_FRAMEWORK_LV2_DIR}")
  target_compile_options(${name}_lv2 PRIVATE ${MP_LOOP_PLACEMENT_OPTIONS})
  # The adapter drives the module through the framework's driver.
  target_link_libraries(${name}_lv2 PRIVATE _mp_lv2_headers MpFramework::driver)
  set(map "${MP_FRAMEWORK_LIBRARY_DIR}/MpLv2Exports.map")
  target_link_options(${name}_lv2 PRIVATE "-Wl,--version-script=${map}" -Wl,--no-undefined)
  set_property(TARGET ${name}_lv2 APPEND PROPERTY LINK_DEPENDS "${map}")
  if(NOT DEFINED MP_LV2_INSTALL OR MP_LV2_INSTALL)
    install(TARGETS ${name}_lv2 LIBRARY DESTINATION lib/lv2/${name}.lv2)
    # The Turtle files: manifest.ttl, <name>.ttl and presets.ttl when the
    # facts give presets.
    install(DIRECTORY "${bundle}/" DESTINATION lib/lv2/${name}.lv2
      FILES_MATCHING PATTERN "*.ttl")
  endif()
endfunction()

function(mp_add_module_library name)
  cmake_parse_arguments(PARSE_ARGV 1 MP "NO_FRAMEWORK;LV2" "DESCRIPTION;MANIFEST;LV2_FACTS" "SOURCES")
  if(MP_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mp_add_module_library(${name}): unknown arguments: ${MP_UNPARSED_ARGUMENTS}")
  endif()
  foreach(argument DESCRIPTION MANIFEST LV2_FACTS SOURCES)
    if(argument IN_LIST MP_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "mp_add_module_library(${name}): ${argument} is given without a value")
    endif()
  endforeach()
  if(NOT MP_SOURCES)
    message(FATAL_ERROR "mp_add_module_library(${name}): SOURCES is missing; list the module's source files")
  endif()
  _mp_module_file(description mp_add_module_library ${name} DESCRIPTION "${MP_DESCRIPTION}")
  if(DEFINED MP_MANIFEST)
    _mp_module_file(manifest mp_add_module_library ${name} MANIFEST "${MP_MANIFEST}")
  else()
    set(manifest "${MP_FRAMEWORK_LIBRARY_DIR}/MpDefault.manifest")
  endif()

  add_library(${name} MODULE ${MP_SOURCES})
  target_compile_options(${name} PRIVATE ${MP_LOOP_PLACEMENT_OPTIONS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(MP_NO_FRAMEWORK)
    target_link_libraries(${name} PRIVATE MpFramework::headers)
  else()
    target_link_libraries(${name} PRIVATE MpFramework::framework)
  endif()
  _mp_module_description(${name} "${description}" "${manifest}")
  _mp_module_link_rules(${name})

  if(DEFINED MP_LV2_FACTS AND NOT MP_LV2)
    message(FATAL_ERROR "mp_add_module_library(${name}): LV2_FACTS is given without LV2")
  endif()
  if(MP_LV2 AND NOT WIN32)
    set(facts "")
    if(DEFINED MP_LV2_FACTS)
      _mp_module_file(facts mp_add_module_library ${name} LV2_FACTS "${MP_LV2_FACTS}")
    endif()
    _mp_module_lv2_bundle(${name} "${description}" "${facts}" "${MP_SOURCES}")
    if(MP_NO_FRAMEWORK)
      target_link_libraries(${name}_lv2 PRIVATE MpFramework::headers)
    else()
      target_link_libraries(${name}_lv2 PRIVATE MpFramework::framework)
    endif()
  endif()
endfunction()

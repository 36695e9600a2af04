# mp_add_module_library: builds a module library that the host loads, from the
# module's sources, the framework's sources and the module description.
#
#   mp_add_module_library(<name>
#     SOURCES <file>...          the module's sources (at least one)
#     DESCRIPTION <file.xml>     the module description, carried byte for byte
#     [MANIFEST <file>]          Windows only: the application manifest; default
#                                asks for asInvoker without uiAccess
#     [NO_FRAMEWORK])            the sources implement the host interface and
#                                MP_GetFactory themselves; only the framework's
#                                headers are used
#
# The result is <name>.so on Linux and <name>.dll with the mingw-w64
# toolchains. Either exports MP_GetFactory and nothing else. The .so carries
# the description in the non-allocated section .gmpxml; the .dll carries it as
# resource GMPXML/1 (language 5129, code page 1252) and the manifest as
# resource 24/2 (language 1033), and has the compiler's runtime linked in, so
# that it imports only system DLLs; its std::terminate message names the
# exception's type mangled (MpTerminateHandler.cpp). Relative paths are taken
# from the calling CMakeLists.txt's folder.
#
# Whoever includes this file has set MP_FRAMEWORK_LIBRARY_DIR to the folder of
# the library templates, and has defined the targets MpFramework::headers and
# MpFramework::framework before calling the function.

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
# Windows (with a terminate handler that leaves the runtime's demangler out),
# every symbol resolved at link time on Linux.
function(_mp_module_link_rules target)
  if(WIN32)
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
    set(MP_LIBRARY_FILE "${target}.dll")
    configure_file("${MP_FRAMEWORK_LIBRARY_DIR}/MpExports.def.in" "${def}" @ONLY)
    target_sources(${target} PRIVATE "${def}" "${MP_FRAMEWORK_LIBRARY_DIR}/MpTerminateHandler.cpp")
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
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

function(mp_add_module_library name)
  cmake_parse_arguments(PARSE_ARGV 1 MP "NO_FRAMEWORK" "DESCRIPTION;MANIFEST" "SOURCES")
  if(MP_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mp_add_module_library(${name}): unknown arguments: ${MP_UNPARSED_ARGUMENTS}")
  endif()
  foreach(argument DESCRIPTION MANIFEST SOURCES)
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
endfunction()

# Writes a C++ source file that defines the program's version text: the
# project version and, when the sources are a git checkout of their own, the
# revision they were built from (with "-modified" when the working tree has
# changes). Run at every build by cmake -P with
#   VERSION      the project version
#   SOURCE_DIR   the project's source folder
#   OUTPUT       the file to write; it is rewritten only when its text changes,
#                so an unchanged revision recompiles nothing.
#   HEADER       the header that declares std::string_view mphost::versionText()
# A build from an unpacked source tarball, or from a tree inside a checkout
# of some other project, has no revision of its own and shows the version only.
cmake_minimum_required(VERSION 3.25)
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE toplevel OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH ${SOURCE_DIR} source_real)
    file(REAL_PATH ${toplevel} toplevel_real)
  endif()
  if(NOT failed AND source_real STREQUAL toplevel_real)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
      OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      set(revision "")
    else()
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
        --untracked-files=no
        OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND NOT changes STREQUAL "")
        string(APPEND revision "-modified")
      endif()
    endif()
  endif()
endif()

if(revision STREQUAL "")
  set(text "${VERSION}")
else()
  set(text "${VERSION} (git ${revision})")
endif()
file(CONFIGURE OUTPUT ${OUTPUT} @ONLY CONTENT "// Written at build time by cmake/WriteVersionSource.cmake.
#include \"@HEADER@\"

std::string_view mphost::versionText() {
    return \"@text@\";
}
")

# Installs the SDK into a scratch prefix and configures small projects that
# call mp_add_module_library wrongly: each must stop configuration with a
# message that names what is wrong; with LV2, bad LV2 facts stop it too.
#
#   cmake -DBUILD_DIR=<configured build> -DWORK_DIR=<scratch> -P configure_errors.cmake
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

# Each case: a name, the lines that follow find_package, the message expected.
set(cases
  "no_description|mp_add_module_library(M SOURCES m.cpp)|mp_add_module_library\\(M\\): DESCRIPTION is missing"
  "description_not_there|mp_add_module_library(M SOURCES m.cpp DESCRIPTION gone.xml)|mp_add_module_library\\(M\\): the DESCRIPTION file '[^']*/gone.xml' does not exist"
  "description_is_folder|mp_add_module_library(M SOURCES m.cpp DESCRIPTION sub)|mp_add_module_library\\(M\\): the DESCRIPTION '[^']*/sub' is a folder"
  "description_without_value|mp_add_module_library(M SOURCES m.cpp DESCRIPTION)|mp_add_module_library\\(M\\): DESCRIPTION is given without a value"
  "no_sources|mp_add_module_library(M DESCRIPTION m.xml)|mp_add_module_library\\(M\\): SOURCES is missing"
  "sources_without_value|mp_add_module_library(M SOURCES DESCRIPTION m.xml)|mp_add_module_library\\(M\\): SOURCES is given without a value"
  "manifest_not_there|mp_add_module_library(M SOURCES m.cpp DESCRIPTION m.xml MANIFEST gone.manifest)|mp_add_module_library\\(M\\): the MANIFEST file '[^']*/gone.manifest' does not exist"
  "unknown_argument|mp_add_module_library(M SOURCES m.cpp DESCRIPTION m.xml VERSION 2)|mp_add_module_library\\(M\\): unknown arguments: VERSION.2"
  "other_major_version|find_package(MpFramework 2.0 REQUIRED)|compatible with requested version \"2.0\""
  "lv2_facts_without_lv2|mp_add_module_library(M SOURCES m.cpp DESCRIPTION m.xml LV2_FACTS lv2.json)|mp_add_module_library\\(M\\): LV2_FACTS is given without LV2"
  "lv2_facts_not_there|mp_add_module_library(M SOURCES m.cpp DESCRIPTION lv2.xml LV2 LV2_FACTS gone.json)|mp_add_module_library\\(M\\): the LV2_FACTS file '[^']*/gone.json' does not exist"
  "lv2_no_module|mp_add_module_library(M SOURCES m.cpp DESCRIPTION m.xml LV2)|mp_add_module_library\\(M\\): .*the description has no module"
  "lv2_facts_missing|mp_add_module_library(M SOURCES m.cpp DESCRIPTION lv2.xml LV2)|mp_add_module_library\\(M\\): .*module \"K\", pin 0 \"Level\": minimum is missing"
  "lv2_bad_range|mp_add_module_library(M SOURCES m.cpp DESCRIPTION lv2.xml LV2 LV2_FACTS lv2.json)|mp_add_module_library\\(M\\): .*module \"K\", pin 0 \"Level\": minimum 2 is above maximum 1")

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 body)
  list(GET parts 2 expected)
  set(project "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${project}/sub")
  file(WRITE "${project}/m.cpp" "")
  file(WRITE "${project}/m.xml" "<PluginList/>")
  file(WRITE "${project}/lv2.xml" "<PluginList><Plugin id=\"K\"><Audio><Pin id=\"0\" name=\"Level\" direction=\"in\" datatype=\"float\"/></Audio></Plugin></PluginList>")
  file(WRITE "${project}/lv2.json" "{\"modules\": {\"K\": {\"pins\": {\"0\": {\"minimum\": 2, \"maximum\": 1, \"default\": 1}}}}}")
  if(body MATCHES "^find_package")
    set(find "")
  else()
    set(find "find_package(MpFramework 1.0 REQUIRED)\n")
  endif()
  file(WRITE "${project}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(${name} LANGUAGES NONE)\n${find}${body}\n")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${project}/build" "-DCMAKE_PREFIX_PATH=${prefix}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps long messages; join the lines before matching.
  string(REGEX REPLACE "\n *" " " joined "${output}")
  if(result EQUAL 0)
    list(APPEND failures "${name}: configuration succeeded")
  elseif(NOT joined MATCHES "${expected}")
    list(APPEND failures "${name}: the message does not match '${expected}':\n${output}")
  else()
    message(STATUS "${name}: stopped as expected")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()

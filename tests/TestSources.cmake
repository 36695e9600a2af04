# The test sources that Linux and Windows build alike, relative to tests/.
# tests/CMakeLists.txt and tests/windows/CMakeLists.txt make their programs
# from these lists and add only what one platform has on its own.
set(FRAMEWORK_TEST_SOURCES
  framework/AbiTest.cpp
  framework/AllocationTest.cpp
  framework/AudioHostTest.cpp
  framework/ControlOutputTest.cpp
  framework/driver/DriverTest.cpp
  framework/driver/DriverStatusTest.cpp
  framework/DerivedOutputsTest.cpp
  framework/FactoryTest.cpp
  framework/ModuleIdentityTest.cpp
  framework/PinTest.cpp
  framework/ProcessBlockTest.cpp
  framework/SleepTest.cpp
  framework/testing/TestHostTest.cpp
  framework/testing/TestHostCallsTest.cpp)
set(MODULE_TEST_SOURCES
  module/ConversionTest.cpp
  module/QuorvaleTest.cpp)
set(LIBRARY_TEST_SOURCES
  framework/library/LoadTest.cpp
  framework/library/LoadedLibrary.cpp)
set(HOST_CORE_TEST_SOURCES
  host/core/RecordingHostTest.cpp
  host/core/TextConversionTest.cpp)
set(DESCRIPTION_TEST_SOURCES
  host/core/DescriptionParseTest.cpp)
set(VALIDATE_TEST_SOURCES
  host/validate/CheckRunnerTest.cpp
  host/validate/GuardedInputTest.cpp
  host/validate/PeExportsTest.cpp
  host/validate/ValidateCommandTest.cpp
  host/validate/ValidateTestMain.cpp)

# The validator's test program on either platform: the sources above, the
# platform's way of running mphost (RunMphostPosix.cpp or RunMphostWin32.cpp),
# the faulty libraries built in faulty_dir; further arguments are the gtest
# target to link.
function(add_validate_tests runner faulty_dir)
  set(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  list(TRANSFORM VALIDATE_TEST_SOURCES PREPEND ${root}/ OUTPUT_VARIABLE sources)
  add_executable(validate_tests ${sources} ${root}/${runner})
  target_link_libraries(validate_tests PRIVATE mpvalidate ${ARGN})
  target_compile_definitions(validate_tests PRIVATE
    MPHOST_PROGRAM="$<TARGET_FILE:mphost>"
    QUORVALE_LIBRARY="$<TARGET_FILE:Quorvale>"
    FAULTY_DIR="${faulty_dir}")
  add_dependencies(validate_tests mphost Quorvale ${FAULTY_LIBRARIES})
  mp_warnings(validate_tests)
endfunction()

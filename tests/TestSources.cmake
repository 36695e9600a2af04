# The test sources that Linux and Windows build alike, relative to tests/.
# tests/CMakeLists.txt and tests/windows/CMakeLists.txt make their programs
# from these lists and add only what one platform has on its own.
set(FRAMEWORK_TEST_SOURCES
  framework/AbiTest.cpp
  framework/AllocationTest.cpp
  framework/FactoryTest.cpp
  framework/ModuleIdentityTest.cpp
  framework/PinTest.cpp
  framework/ProcessBlockTest.cpp
  framework/SleepTest.cpp)
set(MODULE_TEST_SOURCES
  module/ConversionTest.cpp
  module/QuorvaleTest.cpp)
set(LIBRARY_TEST_SOURCES
  library/LoadTest.cpp
  library/LoadedLibrary.cpp)
set(HOST_CORE_TEST_SOURCES
  host/RecordingHostTest.cpp
  host/TextConversionTest.cpp)
set(DESCRIPTION_TEST_SOURCES
  host/DescriptionParseTest.cpp)
set(VALIDATE_TEST_SOURCES
  validate/CheckRunnerTest.cpp
  validate/GuardedInputTest.cpp
  validate/PeExportsTest.cpp
  validate/ValidateCommandTest.cpp
  validate/ValidateTestMain.cpp)

// mphost new: the skeleton's files with the name put in, and the names and
// folders it refuses without leaving anything behind. (scripts/test.d builds,
// tests and validates a skeleton against the installed SDK.)
#include "RunMphost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Reading in binary compares the files byte for byte, with no newline translation.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class New : public ::testing::Test {
protected:
    void SetUp() override {
        // Same naming scheme as for the lv2 tests: each run and each test gets its own scratch
        // folder, emptied first.
        scratch = fs::temp_directory_path() /
                  ("mphost-new-test-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override { fs::remove_all(scratch); }

    // The names of everything in the scratch folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorted, because directory_iteration order is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path scratch;
};

// Every skeleton file must exist and have no {{ left in it; the name Echo becomes the id My Echo
// in the XML, the registration and the LV2 facts, and it names the CMake target.
TEST_F(New, WritesTheSkeletonWithTheName) {
    const fs::path folder = scratch / "echo";
    const MphostResult run = runMphost({"new", "Echo", "--dir", folder.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* file : {"CMakeLists.txt", "Echo.xml", "Echo.lv2.json", "Echo.h", "Echo.cpp",
                             "tests/EchoTest.cpp", "README.md"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
        EXPECT_EQ(readFile(folder / file).find("{{"), std::string::npos) << file;
    }
    EXPECT_NE(readFile(folder / "Echo.xml").find("<Plugin id=\"My Echo\" name=\"Echo\""),
              std::string::npos);
    EXPECT_NE(readFile(folder / "Echo.cpp").find("registration(u\"My Echo\""), std::string::npos);
    EXPECT_NE(
        readFile(folder / "CMakeLists.txt").find("mp_add_module_library(Echo SOURCES Echo.cpp"),
        std::string::npos);
    EXPECT_NE(readFile(folder / "Echo.lv2.json").find("\"My Echo\""), std::string::npos);
    EXPECT_NE(readFile(folder / "CMakeLists.txt").find("LV2 LV2_FACTS Echo.lv2.json"),
              std::string::npos);
    EXPECT_EQ(entries(), std::vector<std::string>{"echo"}) << "no staging folder is left";
}

// An existing folder is accepted as long as it is empty.
TEST_F(New, AnEmptyFolderIsFilled) {
    fs::create_directory(scratch / "empty");
    const MphostResult run = runMphost({"new", "Echo", "--dir", (scratch / "empty").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(scratch / "empty" / "Echo.cpp"));
}

TEST_F(New, RefusesBadNamesAndFolders) {
    // The setup gives a folder with one file, a plain file, and a fresh path that is never
    // created.
    fs::create_directory(scratch / "full");
    std::ofstream(scratch / "full" / "keep.txt") << "mine";
    std::ofstream(scratch / "file") << "a file";
    const std::string full = (scratch / "full").string();
    const std::string file = (scratch / "file").string();
    const std::string fresh = (scratch / "fresh").string();
    // The name rules: it must start with an ASCII letter and use only ASCII letters, digits and
    // '_', so Gäin is refused. It must not be a C++ keyword or start with Mp, MP, IMp or gmpi. It
    // must contain no double underscore and not end in _t. It must not be test. The folder must be
    // empty or be a folder at all, and its parent must exist.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"new", "1st", "--dir", fresh}, "starts with an ASCII letter"},
        {{"new", "Gain-2", "--dir", fresh}, "only letters, digits and '_'"},
        {{"new", "Gäin", "--dir", fresh}, "only letters, digits and '_'"},
        {{"new", "", "--dir", fresh}, "the name is empty"},
        {{"new", "class", "--dir", fresh}, "is a C++ keyword"},
        {{"new", "MpGain", "--dir", fresh}, "are the SDK's"},
        {{"new", "MPGain", "--dir", fresh}, "are the SDK's"},
        {{"new", "IMpGain", "--dir", fresh}, "are the SDK's"},
        {{"new", "gmpi", "--dir", fresh}, "are the SDK's"},
        {{"new", "My__Gain", "--dir", fresh}, "reserved"},
        {{"new", "Gain_t", "--dir", fresh}, "reserved"},
        {{"new", "test", "--dir", fresh}, "CMake keeps for itself"},
        {{"new", "Echo", "--dir", full}, "is not empty"},
        {{"new", "Echo", "--dir", file}, "exists and is not a folder"},
        {{"new", "Echo", "--dir", (scratch / "no" / "such").string()}, "does not exist"},
    };
    // Each refusal exits with status 1 and a message containing the case's fragment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const MphostResult run = runMphost(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Only the test's own file and folder remain, so no case made even the fresh folder, and the
    // non-empty folder's file is untouched.
    EXPECT_EQ(entries(), (std::vector<std::string>{"file", "full"})) << "nothing was written";
    EXPECT_EQ(readFile(scratch / "full" / "keep.txt"), "mine");
}

} // namespace

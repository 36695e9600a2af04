// mphost.exe started with a UTF-16 command line (as a Windows shell starts
// it) on files whose names hold characters outside any ANSI code page: the
// library, sound files and the plot are found and written by those names, and
// the names come back in the output as UTF-8.
#include "RunMphost.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A folder named "mödüle ♫" with copies of the test libraries in it.
class UnicodeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  (u8"mödüle ♫ " + std::u8string(reinterpret_cast<const char8_t*>(
                                       std::to_string(GetCurrentProcessId()).c_str())));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(QUORVALE_LIBRARY, folder_ / u8"Quorvale ♫.dll");
        fs::copy_file(GAIN_LIBRARY, folder_ / u8"gäin.dll");
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string named(const char8_t* name) const { return utf8(folder_ / name); }

    fs::path folder_;
};

TEST_F(UnicodeFolder, DescribeRunAndValidateFindTheLibrary) {
    const std::string library = named(u8"Quorvale ♫.dll");
    const MphostResult described = runMphost({"describe", library});
    ASSERT_EQ(described.status, 0) << described.err;
    EXPECT_EQ(described.out.rfind("library " + library + "\n", 0), 0u) << described.out;
    EXPECT_NE(described.out.find("module \"Tarnwick Quorvale\""), std::string::npos);

    const std::string plot = named(u8"plöt ♫.svg");
    const MphostResult run = runMphost(
        {"run", library, "--blocks", "2", "--set", "1@0", "--format", "json", "--plot", plot});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["library"], library);
    EXPECT_TRUE(fs::is_regular_file(folder_ / u8"plöt ♫.svg"));

    // The checks that load the library and read its file, each in a process
    // of its own that gets the name from this one.
    const MphostResult validated =
        runMphost({"validate", library, "-t", "^(library|description)-"});
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
    EXPECT_EQ(validated.out.rfind("validating " + library + " (seed", 0), 0u) << validated.out;
    EXPECT_NE(validated.out.find(" passed, 0 failed"), std::string::npos) << validated.out;
}

TEST_F(UnicodeFolder, SoundFilesAreReadAndWrittenByTheirNames) {
    const std::string gain = named(u8"gäin.dll");
    const std::string tone = named(u8"tön ♫ 𝄞.wav");
    const MphostResult made = runMphost({"run", gain, "--set", "0=1@0", "--input", "1=sine:440",
                                         "--seconds", "0.1", "--output", tone});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(fs::is_regular_file(folder_ / u8"tön ♫ 𝄞.wav"));

    const std::string half = named(u8"hälf.wav");
    const MphostResult played =
        runMphost({"run", gain, "--set", "0=0.5@0", "--input", tone, "--output", half});
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.out.find("to " + half + ": peak "), std::string::npos) << played.out;
    EXPECT_TRUE(fs::is_regular_file(folder_ / u8"hälf.wav"));
    // Nothing but the files asked for: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 4);
}

TEST_F(UnicodeFolder, MessagesNameTheFileAsGiven) {
    const std::string missing = named(u8"nö ♫.dll");
    const MphostResult result = runMphost({"describe", missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("'" + missing + "' does not exist"), std::string::npos) << result.err;
}

} // namespace

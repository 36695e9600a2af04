// mphost lv2 from the command line: the bundle's Turtle files and the one line
// naming the description and its plug-ins; facts it refuses leave no file.
#include "RunMphost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The module folder lies three levels above the host test sources.
const std::string moduleFolder = std::string(HOST_TEST_SOURCE_DIR) + "/../../../module";

class Lv2Command : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed and the test name keep runs and tests from sharing a folder; anything that an
        // earlier run left behind is removed first.
        scratch = fs::temp_directory_path() /
                  ("mphost-lv2-test-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override { fs::remove_all(scratch); }

    fs::path scratch;
};

// stdout is one line holding the description path, the plug-in count and each URI; the space in
// the module id appears as %20.
TEST_F(Lv2Command, WritesTheBundleAndNamesItsPlugIn) {
    const std::string description = moduleFolder + "/Quorvale.xml";
    const fs::path bundle = scratch / "Quorvale.lv2";
    const MphostResult result =
        runMphost({"lv2", description, "--library", "Quorvale", "--facts",
                   moduleFolder + "/Quorvale.lv2.json", "--bundle", bundle.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              description + ": 1 LV2 plug-in: urn:mpmodule:Quorvale:Tarnwick%20Quorvale\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::is_regular_file(bundle / "manifest.ttl"));
    EXPECT_TRUE(fs::is_regular_file(bundle / "Quorvale.ttl"));
}

// The facts give the module a uri with no scheme, which must fail the command before any bundle
// folder is made.
TEST_F(Lv2Command, RefusedFactsWriteNothing) {
    const fs::path facts = scratch / "facts.json";
    std::ofstream(facts) << R"({"modules": {"Tarnwick Quorvale": {"uri": "no-scheme"}}})";
    const fs::path bundle = scratch / "Quorvale.lv2";
    const MphostResult result =
        runMphost({"lv2", moduleFolder + "/Quorvale.xml", "--library", "Quorvale", "--facts",
                   facts.string(), "--bundle", bundle.string()});
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("uri \"no-scheme\" has no scheme"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(bundle));
}

} // namespace

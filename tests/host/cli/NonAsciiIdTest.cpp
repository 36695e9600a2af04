// A module id beyond ASCII (with a character outside the BMP) goes from the
// description and the command line to the factory as the same text through
// every subcommand.
#include "RunMphost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// "Faulty Höld ♫ 𝄞" in UTF-8, as the library's description writes it.
const std::string moduleId = "Faulty H\xC3\xB6ld \xE2\x99\xAB \xF0\x9D\x84\x9E";

TEST(NonAsciiId, DescribeShowsTheIdAsWritten) {
    const MphostResult result = runMphost({"describe", NON_ASCII_LIBRARY, "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["modules"][0]["id"], moduleId);
    const MphostResult table = runMphost({"describe", NON_ASCII_LIBRARY});
    EXPECT_NE(table.out.find("module \"" + moduleId + "\""), std::string::npos) << table.out;
}

TEST(NonAsciiId, RunCreatesTheModuleItNames) {
    const MphostResult result = runMphost(
        {"run", NON_ASCII_LIBRARY, "--module", moduleId, "--blocks", "2", "--format", "json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["module"], moduleId);
    EXPECT_EQ(json["blocks"].size(), 2u);
}

TEST(NonAsciiId, ValidatePassesEveryCheckForThatModule) {
    const MphostResult result = runMphost({"validate", NON_ASCII_LIBRARY, "--module", moduleId});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("passed, 0 failed"), std::string::npos) << result.out;
    // Only the check that needs an audio input, which the module has not.
    EXPECT_NE(result.out.find(", 1 skipped"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("skip   sleep-input-wake: "), std::string::npos) << result.out;
}

} // namespace

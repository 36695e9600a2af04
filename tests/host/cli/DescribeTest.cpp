// mphost describe against the built library and against libraries that are
// broken in the ways a module author meets.
#include "RunMphost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The table is searched for, not matched as the whole output, so other text may come before or
// after it; stderr, however, must stay empty.
TEST(Describe, PrintsModulesAndPins) {
    const MphostResult result = runMphost({"describe", QUORVALE_LIBRARY});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string expected =
        "module \"Tarnwick Quorvale\"  name \"Quorvale\"  category \"Conversion\"\n"
        "  id  name            direction  datatype  rate\n"
        "  0   Time (Floats)   in         float     control\n"
        "  1   Volts (Varrow)  out        float     audio\n";
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
}

// The parsed JSON is compared whole, so an extra or missing field fails the test; pin ids are
// numbers, and rate is written as control or audio.
TEST(Describe, JsonCarriesTheSameDescription) {
    const MphostResult result = runMphost({"describe", QUORVALE_LIBRARY, "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    const auto expected = nlohmann::json::parse(R"json({"modules": [{
        "id": "Tarnwick Quorvale", "name": "Quorvale", "category": "Conversion",
        "pins": [
          {"id": 0, "name": "Time (Floats)", "direction": "in", "datatype": "float",
           "rate": "control"},
          {"id": 1, "name": "Volts (Varrow)", "direction": "out", "datatype": "float",
           "rate": "audio"}]}]})json");
    EXPECT_EQ(json, expected);
}

// An unknown datatype name is shown as written, with a warning that names the
// module, the pin and the known names; run refuses to send it a value.
TEST(Describe, WarnsAboutAnUnknownDatatype) {
    // An unknown datatype does not fail describe: the status stays 0, the pin is listed and the
    // warning goes to stderr alone.
    const MphostResult result = runMphost({"describe", INTEGER_DATATYPE_LIBRARY});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("  0   Value   in         integer   control\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err,
              "mphost describe: warning: module \"Faulty Hold\" pin 0 \"Value\" has "
              "the datatype \"integer\", which is none of the known float, int, bool\n");

    // The value is sent to pin 0, the pin with the unknown datatype, and the run exits with status
    // 1.
    const MphostResult run = runMphost({"run", INTEGER_DATATYPE_LIBRARY, "--set", "0=1@0"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot send values (it knows float, int, bool)"), std::string::npos)
        << run.err;
}

// One broken library: its path, and a fragment that its error message must contain.
struct BadLibrary {
    std::string path;
    std::string message;
};

// Names each parameter by its path in gtest's failure output.
void PrintTo(const BadLibrary& bad, std::ostream* out) {
    *out << bad.path;
}

class DescribeBadLibrary : public ::testing::TestWithParam<BadLibrary> {};

// Every broken library gives exit status 1, prints nothing to stdout and states the reason on
// stderr.
TEST_P(DescribeBadLibrary, FailsWithAMessage) {
    const MphostResult result = runMphost({"describe", GetParam().path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

// The cases run from a missing path, a folder and a file that is not a library (this test's own
// source), through a library with no entry and one with no description, to one whose description
// is malformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeBadLibrary,
    ::testing::Values(
        BadLibrary{"/nonexistent/Quorvale.so", "does not exist"},
        BadLibrary{HOST_TEST_SOURCE_DIR, "is not a file"},
        BadLibrary{HOST_TEST_SOURCE_DIR "/DescribeTest.cpp", "is not a loadable module library"},
        BadLibrary{NO_ENTRY_LIBRARY, "has no entry MP_GetFactory"},
        BadLibrary{UNDESCRIBED_LIBRARY, "carries no module description"},
        BadLibrary{BROKEN_DESCRIPTION_LIBRARY, "the description is not well-formed XML"}));

} // namespace

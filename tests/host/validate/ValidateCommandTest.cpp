// mphost validate run as a program on the built module libraries: Quorvale and
// a correct plain library pass every check, each deliberately faulty library
// fails the check meant for it, and the exit statuses and the report follow
// the documented rules.
#include "RunMphost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// mphost validate with the arguments.
MphostResult validate(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "validate");
    return runMphost(arguments);
}

#if defined(_WIN32)
constexpr char librarySuffix[] = ".dll";
#else
constexpr char librarySuffix[] = ".so";
#endif

std::string faulty(const std::string& name) {
    return std::string(FAULTY_DIR) + "/" + name + librarySuffix;
}

nlohmann::json reportOf(const MphostResult& run) {
    return nlohmann::json::parse(run.out, nullptr, false);
}

// Every check that did not pass, with its status and detail, apart from the
// skip of a module with no audio input, which has nothing to wake it.
std::string notPassed(const nlohmann::json& report) {
    std::string text;
    for (const auto& check : report["checks"]) {
        const std::string detail = check["detail"];
        const bool noAudioInput = check["name"] == "sleep-input-wake" &&
                                  check["status"] == "skip" &&
                                  detail.find("has no audio input") != std::string::npos;
        if (check["status"] != "pass" && !noAudioInput) {
            text += check["name"].get<std::string>() + " " + check["status"].get<std::string>() +
                    ": " + check["detail"].get<std::string>() + "\n";
        }
    }
    return text;
}

// Every check that did not pass, apart from the skips of a module that streams
// and so never sleeps.
std::string notPassedBeyondStreamingSkips(const nlohmann::json& report) {
    std::string text;
    for (const auto& check : report["checks"]) {
        const std::string name = check["name"];
        const std::string detail = check["detail"];
        const bool streamingSkip =
            name.rfind("sleep-", 0) == 0 && check["status"] == "skip" &&
            detail.rfind("the module never asked to sleep: it streams", 0) == 0;
        if (check["status"] != "pass" && !streamingSkip) {
            text += name + " " + check["status"].get<std::string>() + ": " + detail + "\n";
        }
    }
    return text;
}

// The checks of --list that run on a library (the others, "lv2-", on an LV2 bundle).
nlohmann::json checksOfALibrary() {
    nlohmann::json checks = nlohmann::json::array();
    for (const auto& check : nlohmann::json::parse(validate({"--list", "--json"}).out)) {
        if (check["name"].get<std::string>().rfind("lv2-", 0) != 0) {
            checks.push_back(check);
        }
    }
    return checks;
}

TEST(Validate, CorrectLibrariesPassEveryCheck) {
    struct Correct {
        std::string library;
        bool streams; // never sleeps, so the sleep-* checks skip
    };
    const Correct libraries[] = {
        {QUORVALE_LIBRARY, false},
        {faulty("faulty_none"), false},
        // Out = Signal x Gain with no special case for any input value.
        {faulty("faulty_gain"), true},
        // Follows a moving input, sleeps on a still one.
        {faulty("faulty_glide"), true},
    };
    const nlohmann::json libraryChecks = checksOfALibrary();
    for (const Correct& correct : libraries) {
        SCOPED_TRACE(correct.library);
        const MphostResult run = validate({correct.library, "--json", "--seed", "20261211"});
        const nlohmann::json report = reportOf(run);
        ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << notPassed(report) << run.err;
        EXPECT_EQ(correct.streams ? notPassedBeyondStreamingSkips(report) : notPassed(report), "");
        // Every check of a library in the catalogue ran.
        ASSERT_EQ(report["checks"].size(), libraryChecks.size());
        for (size_t i = 0; i < libraryChecks.size(); ++i) {
            EXPECT_EQ(report["checks"][i]["name"], libraryChecks[i]["name"]);
        }
    }
}

enum class Expect { Fail, Crash, FailOrCrash, Warn };

struct Fault {
    const char* library;
    const char* check;
    const char* detail; // a piece of the failure's explanation
    Expect expect = Expect::Fail;
};

// One deliberately faulty library for every check, so that every check is
// shown to fail on the fault it exists for.
const Fault faults[] = {
#if defined(_WIN32)
    // ERROR_MOD_NOT_FOUND: the DLL it imports from is nowhere (wine, unlike
    // Windows, binds a function missing from a system DLL to a stub).
    {"faulty_unresolved", "library-load", "error 126"},
#else
    {"faulty_unresolved", "library-load", "undefined symbol: faultyMissingFunction"},
#endif
    {"faulty_extra_export", "library-exports", "faultyDebugHook"},
    {"faulty_factory_counted", "library-factory", "AddRef returned 2, expected 16"},
    {"faulty_sdk_overrun", "library-describe-sdk", "no terminating null"},
    {"faulty_id_case", "library-id-exact", "\"FAULTY HOLD\""},
    {"faulty_any_kind", "library-instance-kinds", "kind 1 returned 0"},
    {"faulty_shared_count", "library-reload", "AddRef returned 3, expected 2"},
    {"faulty_no_description", "description-present", "no module description"},
    {"faulty_misnamed", "description-creatable", "\"Faulty Holder\" cannot be created"},
    {"faulty_integer_datatype", "description-datatypes",
     "module \"Faulty Hold\" pin 0 \"Value\" has the datatype \"integer\", which is none of the "
     "known float, int, bool",
     Expect::Warn},
    {"faulty_phantom_pin", "description-audio-pins", "assignBuffer(2)"},
    {"faulty_phantom_pin", "description-initial-update", "output pin 2"},
    {"faulty_refusal_garbage", "instance-identity", "did not write null"},
    {"faulty_count_off_by_one", "instance-refcount", "AddRef returned 3, expected 2"},
    {"faulty_host_kept", "instance-host-reference", "released the host 0 times"},
    {"faulty_write_past_block", "process-block-sizes", "1 past the end"},
    {"faulty_early_value", "process-event-offsets", "changed although the event comes later"},
    {"faulty_first_value_wins", "process-event-groups", "differs from a group holding only"},
    {"faulty_allocates", "process-no-allocation", "processBlock allocated"},
    {"faulty_allocates_aligned", "process-no-allocation", "processBlock allocated"},
    {"faulty_mallocs", "process-no-allocation", "the first through malloc"},
#if !defined(_WIN32)
    // malloc called through a slot of the global offset table, not the PLT.
    {"faulty_mallocs_no_plt", "process-no-allocation", "the first through malloc"},
#endif
#if defined(_WIN32)
    {"faulty_heap_alloc", "process-no-allocation", "the first through HeapAlloc"},
#endif
    {"faulty_render_asleep", "sleep-silent", "after asking to sleep"},
    {"faulty_deaf_asleep", "sleep-wake", "unrendered"},
    {"faulty_sleep_early", "sleep-constant", "not constant"},
    {"faulty_wakes_late", "sleep-wake",
     "block size 2: after a value at 1 the module left sample 1 of pin 1 unrendered"},
    {"faulty_block_end_inside", "process-event-offsets",
     "block size 1, event at 1 of the first block: sample 0 of pin 1 changed although the event "
     "comes later, at 1"},
    {"faulty_write_past_block", "fuzz-events", "--seed 7 reproduces it"},
    {"faulty_trusts_offsets", "fuzz-events", "", Expect::FailOrCrash},
    // Only the cases at 44100 and 96000 Hz show it.
    {"faulty_trusts_offsets_off_48k", "fuzz-events", "", Expect::FailOrCrash},
    {"faulty_gain_input_from_zero", "process-split-invariance", "when the block is not split"},
    {"faulty_gain_input_past_stretch", "process-block-sizes",
     "during 44100 Hz, block size 1; processBlock read sample 1 of input pin 1, 1 past the end "
     "of its "
     "block of 1 sample",
     Expect::Crash},
    {"faulty_gain_input_before_stretch", "process-block-sizes",
     "(inputs against the page before them); processBlock read sample -1 of input pin 1, 1 "
     "before the start",
     Expect::Crash},
    {"faulty_gain_wrong_pin", "process-block-sizes", "sample 0 of pin 2 was not rendered"},
    {"faulty_gain_writes_input", "process-block-sizes", "wrote sample 0 of input pin 1's buffer"},
    {"faulty_glide_never_wakes", "sleep-input-wake", "it did not wake"},
    {"faulty_glide_hold_position", "sleep-hold-position", "differs from it"},
    {"faulty_glide_rate", "process-sample-rates", "at 96000 Hz: block size 1, block 1: sample 0"},
    // Allocates only at a rate above 48 kHz: found by the allocation check's
    // pass at 96 kHz.
    {"faulty_glide_rate_allocates", "process-no-allocation", "at 96000 Hz: processBlock allocated"},
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.library << " / " << fault.check;
}

class FaultyLibrary : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyLibrary, FailsTheCheckMeantForIt) {
    const Fault& fault = GetParam();
    const MphostResult run = validate({faulty(fault.library), "--json", "--seed", "7", "-t",
                                       std::string("^") + fault.check + "$"});
    const nlohmann::json report = reportOf(run);
    ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
    ASSERT_EQ(report["checks"].size(), 1u);
    const auto& check = report["checks"][0];
    switch (fault.expect) {
    case Expect::Fail:
        EXPECT_EQ(check["status"], "fail") << check["detail"];
        break;
    case Expect::Crash:
        EXPECT_EQ(check["status"], "crash") << check["detail"];
        break;
    case Expect::FailOrCrash:
        EXPECT_NE(check["status"], "pass");
        break;
    case Expect::Warn:
        EXPECT_EQ(check["status"], "warn") << check["detail"];
        break;
    }
    EXPECT_NE(check["detail"].get<std::string>().find(fault.detail), std::string::npos)
        << check["detail"];
    // A warning alone does not fail the run.
    EXPECT_EQ(run.status, fault.expect == Expect::Warn ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyLibrary, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string name =
                                 std::string(info.param.library) + "_" + info.param.check;
                             for (char& c : name) {
                                 if (c == '-') {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// A library's whole report: the checks it fails (or crashes in); every other
// check passes, or skips for the reason given.
struct WholeReport {
    const char* library;
    std::vector<std::string> failed;
    std::vector<std::pair<std::string, std::string>> skipped; // check, start of the reason
};

void PrintTo(const WholeReport& expected, std::ostream* out) {
    *out << expected.library;
}

// The plain libraries have no audio input to wake them with.
const std::vector<std::pair<std::string, std::string>> holdSkips = {
    {"sleep-input-wake", "\"Faulty Hold\" has no audio input"}};

const std::vector<std::pair<std::string, std::string>> glideSkips = {
    {"sleep-silent", "the module never asked to sleep: it streams"},
    {"sleep-wake", "the module never asked to sleep: it streams"},
    {"sleep-constant", "the module never asked to sleep: it streams"}};

// Under wine a whole report takes 6 to 15 s, so there only the library with
// no faulty counterpart gets one; the faulty DLLs fail their own checks in the
// table above.
const WholeReport wholeReports[] = {
#if !defined(_WIN32)
    {"faulty_block_end_inside", {"process-event-offsets"}, holdSkips},
    // Asleep, it also renders a value at the start or the end of a block late.
    {"faulty_wakes_late", {"process-event-offsets", "sleep-wake"}, holdSkips},
    {"faulty_mallocs_no_plt", {"process-no-allocation"}, holdSkips},
    // A moving input keeps them streaming: the sleep checks have nothing to test.
    {"faulty_glide_never_wakes", {"sleep-input-wake"}, glideSkips},
    {"faulty_glide_hold_position", {"sleep-hold-position"}, glideSkips},
    // At 96 kHz its output is not a number and never catches up with the
    // input, so it never sleeps there: nothing for sleep-input-wake to test.
    {"faulty_glide_rate",
     {"process-sample-rates"},
     {glideSkips[0],
      glideSkips[1],
      glideSkips[2],
      {"sleep-input-wake", "at 96000 Hz: the module never asked to sleep: it streams"}}},
    {"faulty_glide_rate_allocates", {"process-no-allocation"}, glideSkips},
#endif
    // Correct, with audio inputs only: no check sends it a value, and the
    // sleep checks say why they have nothing to test.
    {"strict_pass",
     {},
     {{"sleep-silent", "the module never asked to sleep: it streams"},
      {"sleep-wake", "\"Strict Pass\" has no input to wake it with"},
      {"sleep-constant", "\"Strict Pass\" has no input to change"},
      {"sleep-input-wake", "the module never asked to sleep: it streams"}}},
};

class WholeValidation : public ::testing::TestWithParam<WholeReport> {};

TEST_P(WholeValidation, FailsOnlyTheChecksMeantForIt) {
    const WholeReport& expected = GetParam();
    const MphostResult run = validate({faulty(expected.library), "--json", "--seed", "7"});
    const nlohmann::json report = reportOf(run);
    ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
    std::vector<std::string> named(expected.failed);
    for (const auto& [name, reason] : expected.skipped) {
        named.push_back(name);
    }
    for (const auto& check : report["checks"]) {
        const std::string name = check["name"];
        named.erase(std::remove(named.begin(), named.end(), name), named.end());
        const std::string status = check["status"];
        const std::string detail = check["detail"];
        SCOPED_TRACE(name + " " + status + ": " + detail);
        const auto skip = std::find_if(expected.skipped.begin(), expected.skipped.end(),
                                       [&](const auto& s) { return s.first == name; });
        if (std::find(expected.failed.begin(), expected.failed.end(), name) !=
            expected.failed.end()) {
            EXPECT_TRUE(status == "fail" || status == "crash");
        } else if (skip != expected.skipped.end()) {
            EXPECT_EQ(status, "skip");
            EXPECT_EQ(detail.rfind(skip->second, 0), 0u);
        } else {
            EXPECT_EQ(status, "pass");
        }
    }
    EXPECT_EQ(named, std::vector<std::string>{}) << "not in the report";
    EXPECT_EQ(run.status, expected.failed.empty() ? 0 : 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Libraries, WholeValidation, ::testing::ValuesIn(wholeReports),
                         [](const ::testing::TestParamInfo<WholeReport>& info) {
                             return std::string(info.param.library);
                         });

TEST(Validate, EveryCheckHasAFaultyLibraryThatFailsIt) {
    for (const auto& check : checksOfALibrary()) {
        const std::string name = check["name"];
        bool covered = false;
        for (const Fault& fault : faults) {
            covered = covered || name == fault.check;
        }
        EXPECT_TRUE(covered) << name << " has no faulty library in the table";
    }
}

// Without a description there is nothing to create: the checks of the module
// kinds skip, saying why, and only the library's own checks run.
TEST(Validate, ChecksOfModuleKindsSkipWithoutADescription) {
    const MphostResult run = validate({faulty("faulty_no_description"), "--json"});
    const nlohmann::json report = reportOf(run);
    ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
    const std::string ownChecks[] = {"library-load", "library-exports", "library-factory",
                                     "library-describe-sdk", "description-present"};
    for (const auto& check : report["checks"]) {
        const std::string name = check["name"];
        if (std::find(std::begin(ownChecks), std::end(ownChecks), name) != std::end(ownChecks)) {
            EXPECT_NE(check["status"], "skip") << name;
        } else {
            EXPECT_EQ(check["status"], "skip") << name;
            EXPECT_EQ(check["detail"], "no module kind to test: the description could not be read")
                << name;
        }
    }
    EXPECT_EQ(run.status, 1);
}

TEST(Validate, TextReportEndsWithTheTally) {
    const MphostResult run =
        validate({faulty("faulty_extra_export"), "-t", "^library-(load|exports)$"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FAIL   library-exports: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n1 passed, 1 failed, 0 warnings, 0 skipped\n"), std::string::npos)
        << run.out;
}

TEST(Validate, InProcessModeReportsTheSame) {
    const MphostResult run =
        validate({faulty("faulty_extra_export"), "--in-process", "--json", "-t", "exports"});
    const nlohmann::json report = reportOf(run);
    ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
    EXPECT_EQ(report["checks"][0]["status"], "fail");
    EXPECT_EQ(run.status, 1);
}

TEST(Validate, UsageErrorsExitWithTwo) {
    const std::string quorvale = QUORVALE_LIBRARY;
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{quorvale, "-t", "no-such-check"}, "no check selected"},
        {{quorvale, "-x", "."}, "no check selected"},
        {{quorvale, "--block-sizes", "64,0"}, "--block-sizes"},
        {{quorvale, "--block-sizes", "64,x"}, "--block-sizes"},
        {{quorvale, "-t", "("}, "not a regular expression"},
        {{quorvale, "--module", "No Such Module"}, "no module 'No Such Module'"},
        {{}, "LIBRARY is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const MphostResult run = validate(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(Validate, ListNamesEveryCheckWithItsCategory) {
    const MphostResult run = validate({"--list", "--json"});
    EXPECT_EQ(run.status, 0);
    const nlohmann::json list = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(list.is_array()) << run.out;
    const std::string prefixes[] = {"library-", "description-", "instance-", "process-",
                                    "sleep-",   "fuzz-",        "lv2-"};
    for (const auto& check : list) {
        const std::string name = check["name"];
        bool known = false;
        for (const std::string& prefix : prefixes) {
            known = known || name.rfind(prefix, 0) == 0;
        }
        EXPECT_TRUE(known) << name;
        EXPECT_FALSE(check["description"].get<std::string>().empty()) << name;
    }
}

TEST(Validate, MissingLibraryFailsWithoutCrashing) {
    const MphostResult run = validate(
        {std::string("/nonexistent/library") + librarySuffix, "--json", "-t", "library-load"});
    const nlohmann::json report = reportOf(run);
    ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
    EXPECT_EQ(report["checks"][0]["status"], "fail");
    EXPECT_EQ(run.status, 1);
}

#ifndef _WIN32
// A library path that is not UTF-8 reaches the JSON report as U+FFFD.
TEST(Validate, JsonReportTakesALibraryPathThatIsNotUtf8) {
    const LibraryNamedNotUtf8 library(QUORVALE_LIBRARY);
    const MphostResult run = validate({library.path(), "--json", "-t", "library-load"});
    const nlohmann::json report = reportOf(run);
    ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
    EXPECT_EQ(report["library"], library.shownPath());
    EXPECT_EQ(run.status, 0) << run.err;
}
#endif

} // namespace

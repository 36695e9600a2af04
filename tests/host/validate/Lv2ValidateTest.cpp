// mphost validate on LV2 bundles, run as a program: correct bundles (a
// hand-made one, the framework gain's, Quorvale's and the panner's) pass
// every check, each broken one fails the check meant for it and no other, and
// input that is no usable bundle gets one clear line, the exit status of a
// library that does not load, and leaves nothing behind.
#include "RunMphost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

MphostResult validate(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "validate");
    return runMphost(arguments);
}

// A bundle of this folder's fixtures: the hand-made hand_* in their own
// folder, those of mp_add_module_library in the build's folder of bundles.
std::string bundle(const std::string& name) {
    return std::string(name.starts_with("hand_") ? HAND_BUNDLE_DIR : BUILT_BUNDLE_DIR) + "/" +
           name + ".lv2";
}

nlohmann::json reportOf(const MphostResult& run) {
    return nlohmann::json::parse(run.out, nullptr, false);
}

std::vector<std::string> lv2CheckNames() {
    std::vector<std::string> names;
    for (const auto& check : nlohmann::json::parse(validate({"--list", "--json"}).out)) {
        const std::string name = check["name"];
        if (name.rfind("lv2-", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Every check that did not pass, with its status and detail, one a line.
std::string notPassed(const nlohmann::json& report) {
    std::string text;
    for (const auto& check : report["checks"]) {
        if (check["status"] != "pass") {
            text += check["name"].get<std::string>() + " " + check["status"].get<std::string>() +
                    ": " + check["detail"].get<std::string>() + "\n";
        }
    }
    return text;
}

// Each check's status and detail in a report, by name.
std::map<std::string, std::pair<std::string, std::string>> outcomes(const nlohmann::json& report) {
    std::map<std::string, std::pair<std::string, std::string>> byName;
    for (const auto& check : report["checks"]) {
        byName[check["name"]] = {check["status"], check["detail"]};
    }
    return byName;
}

// What a correct bundle may skip, and why: a check with nothing to test.
struct Correct {
    std::string bundle;
    std::vector<std::string> skips; // check names
};

std::vector<Correct> correctBundles() {
    return {
        // No native library beside a hand-made bundle.
        {bundle("hand_none"), {"lv2-native-equivalence"}},
        {bundle("hand_symbol_edges"), {"lv2-native-equivalence"}},
        // An optional input: leaving it unconnected silences the output,
        // which the check of unconnected ports must allow.
        {bundle("hand_optional_in"), {"lv2-native-equivalence"}},
        // No port is optional.
        {bundle("gain_lv2"), {"lv2-run-null-optional"}},
        // The same bits as its native library at every rate, its glide's speed
        // following the rate.
        {bundle("glide_lv2"), {"lv2-run-null-optional"}},
        {PANNER_BUNDLE, {"lv2-run-null-optional"}},
        // No audio input to share a buffer with its output; no port is optional.
        {QUORVALE_BUNDLE, {"lv2-run-in-place", "lv2-run-null-optional"}},
    };
}

// Whether a Turtle file of the bundle mentions lv2:CVPort (read as text,
// apart from the validator).
bool mentionsCvPort(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".ttl") {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            if (text.find("CVPort") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

TEST(Lv2Validate, CorrectBundlesPassEveryCheck) {
    for (const Correct& correct : correctBundles()) {
        SCOPED_TRACE(correct.bundle);
        const MphostResult run = validate({correct.bundle, "--json", "--seed", "20261213"});
        const nlohmann::json report = reportOf(run);
        ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << notPassed(report) << run.err;
        // A bundle made with CV ports draws the CV warning, and only that.
        const bool cv = mentionsCvPort(correct.bundle);
        std::vector<std::string> ran;
        for (const auto& check : report["checks"]) {
            const std::string name = check["name"];
            ran.push_back(name);
            const bool skips =
                std::find(correct.skips.begin(), correct.skips.end(), name) != correct.skips.end();
            const bool warns = cv && name == "lv2-cv-ports";
            EXPECT_EQ(check["status"], skips ? "skip" : warns ? "warn" : "pass") << check.dump();
        }
        EXPECT_EQ(ran, lv2CheckNames());
        EXPECT_EQ(report["bundle"], correct.bundle);
        EXPECT_EQ(report["blockSizes"], nlohmann::json::array({1, 2, 7, 64, 4096}));
    }
    const nlohmann::json hand = reportOf(validate({bundle("hand_none"), "--json"}));
    EXPECT_EQ(hand["plugins"], nlohmann::json::array({"urn:quorvale-tests:hand-gain"}));
}

// Every run checks each output sample: one that is infinite fails each check
// that runs the plug-in, first of all the one that tries every block size.
TEST(Lv2Validate, AnInfiniteOutputSampleFailsTheRuns) {
    const MphostResult run =
        validate({bundle("hand_infinite_output"), "--json", "-t", "lv2-run-block-sizes"});
    const nlohmann::json report = reportOf(run);
    ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(report["checks"].size(), 1u);
    const std::string detail = report["checks"][0]["detail"];
    EXPECT_EQ(report["checks"][0]["status"], "fail") << detail;
    EXPECT_NE(detail.find("block size 1, buffers against the page after them, run 1: sample 0 of "
                          "port `out` is inf, not finite"),
              std::string::npos)
        << detail;
}

// The name of a scratch folder of this process's own.
std::string scratchName() {
    return "lv2validate-" + std::to_string(getpid());
}

// A folder of its own under the test's temporary folder, removed with the object.
class Scratch {
public:
    explicit Scratch(const std::string& name = scratchName())
        : folder(fs::temp_directory_path() / name) {
        fs::create_directories(folder);
    }
    ~Scratch() { fs::remove_all(folder); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A copy of a hand-made bundle.
    fs::path copyOf(const std::string& name, const std::string& as) const {
        const fs::path to = folder / as;
        fs::copy(bundle(name), to, fs::copy_options::recursive);
        return to;
    }
    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    // Every file under the folder with its size.
    std::set<std::pair<std::string, uintmax_t>> contents() const {
        std::set<std::pair<std::string, uintmax_t>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            files.emplace(entry.path().string(),
                          entry.is_regular_file() ? entry.file_size() : uintmax_t{0});
        }
        return files;
    }

    const fs::path folder;
};

// A text of a file with `from` replaced by `to` once; empty when from is not in it.
std::string replaced(const fs::path& file, const std::string& from, const std::string& to) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(from);
    return at == std::string::npos ? "" : text.replace(at, from.size(), to);
}

struct Fault {
    const char* bundle;
    const char* correct; // the bundle it breaks
    const char* check;
    const char* detail; // a piece of the failure's explanation
    const char* status = "fail";
    // A fault of the Turtle: the bundle is a copy of the correct one with
    // `from` replaced by `to` once in `file`.
    const char* from = nullptr;
    const char* to = nullptr;
    const char* file = "hand_gain.ttl";
};

const Fault faults[] = {
    {"hand_extra_export", "hand_none", "lv2-bundle-load",
     "(the binary of <urn:quorvale-tests:hand-gain>) exports more than lv2_descriptor: "
     "faultyLv2DebugHook"},
    {"hand_required_feature", "hand_none", "lv2-bundle-metadata",
     "<urn:quorvale-tests:hand-gain> requires the host features "
     "<http://lv2plug.in/ns/ext/urid#map>"},
    {"hand_default_outside", "hand_none", "lv2-ports",
     "<urn:quorvale-tests:hand-gain>: port `gain` has the default 5 outside its range 0 to 2"},
    {"hand_duplicate_symbol", "hand_none", "lv2-ports",
     "<urn:quorvale-tests:hand-gain>: port 2 has the symbol `out` of an earlier port"},
    {"hand_missing_index", "hand_none", "lv2-ports",
     "<urn:quorvale-tests:hand-gain> has no port with the index 3 of 0 to 4"},
    {"hand_any_rate", "hand_none", "lv2-instantiate-no-features",
     "<urn:quorvale-tests:hand-gain>: instantiate accepted the sample rate 0.000000 instead of "
     "returning null"},
    {"hand_infinite_rate", "hand_none", "lv2-instantiate-no-features",
     "<urn:quorvale-tests:hand-gain>: instantiate accepted the sample rate inf instead of "
     "returning null"},
    // A read just before the block: only a block against the page before it shows it.
    {"hand_reads_before_block", "hand_none", "lv2-run-block-sizes",
     "buffers against the page before them, run 1; run read sample -1 of port `in`, 1 before "
     "the start of its block of 1 sample",
     "crash"},
    {"hand_write_past_block", "hand_none", "lv2-run-block-sizes",
     "<urn:quorvale-tests:hand-gain>, block size 1, buffers against the page after them, run 1; "
     "run wrote sample 1 of port `out`, 1 past the end of its block of 1 sample",
     "crash"},
    // A run of 0 frames touches sample 0: only the runs of 0 frames show it.
    {"hand_runs_empty_block", "hand_none", "lv2-run-block-sizes",
     "block size 0, buffers against the page after them, run 26; run read sample 0 of port "
     "`in`, 1 past the end of its block of 0 samples",
     "crash"},
    {"hand_clears_output_first", "hand_none", "lv2-run-in-place",
     "<urn:quorvale-tests:hand-gain>, block size 1, port `out` sharing the buffer of port `in`, "
     "run 1: sample 0 is 0x00000000"},
    // A crash names the rate of the pass it happened in, the first of them here.
    {"hand_trusts_level", "hand_none", "lv2-run-null-optional",
     "during 44100 Hz, <urn:quorvale-tests:hand-gain>, block size 1, with port `level` "
     "unconnected",
     "crash"},
    {"hand_level_changes_out", "hand_none", "lv2-run-null-optional",
     "<urn:quorvale-tests:hand-gain>, block size 1, with port `level` unconnected, run 1, port "
     "`out`: sample 0 is "},
    {"hand_allocates", "hand_none", "lv2-run-no-allocation",
     "<urn:quorvale-tests:hand-gain>, block size 64, run 1: allocated 1 times, the first through "
     "malloc in run"},
    // Only an instance made above 48 kHz allocates, so only the pass at
    // 96000 Hz shows it.
    {"hand_allocates_above_48k", "hand_none", "lv2-run-no-allocation",
     "at 96000 Hz: <urn:quorvale-tests:hand-gain>, block size 64, run 1: allocated 1 times, the "
     "first through malloc in run"},
    {"hand_allocates_in_connect", "hand_none", "lv2-run-no-allocation",
     "<urn:quorvale-tests:hand-gain>, when made: allocated 4 times, the first through malloc "
     "in connect_port"},
    {"hand_allocates_in_activate", "hand_none", "lv2-run-no-allocation",
     "<urn:quorvale-tests:hand-gain>, at activate: allocated 1 times, the first through malloc "
     "in activate"},
    {"hand_locks_in_run", "hand_none", "lv2-run-no-lock",
     "<urn:quorvale-tests:hand-gain>, block size 64, run 1: took a lock 1 times, the first "
     "through pthread_mutex_lock in run"},
    // The ports are connected once as the instance is made.
    {"hand_locks_in_connect", "hand_none", "lv2-run-no-lock",
     "<urn:quorvale-tests:hand-gain>, when made: took a lock 4 times, the first through "
     "pthread_rwlock_wrlock in connect_port"},
    {"hand_any_extension", "hand_none", "lv2-bundle-metadata",
     "<urn:quorvale-tests:hand-gain>: extension_data returns non-null for the unknown URI "
     "<http://quorvale.invalid/ns/no-such-extension>"},
    {"hand_extra_library", "hand_none", "lv2-binary-libraries",
     "'hand_extra_library.so' (the binary of <urn:quorvale-tests:hand-gain>) needs "
     "libserd-0.so.0 beyond libc, libm, libstdc++, libgcc_s and the dynamic loader",
     "warn"},
    {"hand_cv_port", "hand_none", "lv2-cv-ports",
     "<urn:quorvale-tests:hand-gain>: port `level` is an lv2:CVPort, which Ardour 7, ecasound, "
     "lv2file, ffmpeg's lv2 filter and PipeWire's filter-chain refuse or ignore",
     "warn", "lv2:OutputPort , lv2:AudioPort ;\n        lv2:index 2 ;",
     "lv2:OutputPort , lv2:CVPort ;\n        lv2:index 2 ;"},
    // Another optional feature in its place.
    {"hand_not_hard_rt", "hand_none", "lv2-bundle-metadata",
     "<urn:quorvale-tests:hand-gain> does not declare lv2:hardRTCapable", "fail",
     "lv2:optionalFeature lv2:hardRTCapable", "lv2:optionalFeature lv2:isLive"},
    {"hand_scale_point_twice", "hand_none", "lv2-port-data",
     "<urn:quorvale-tests:hand-gain>: port `gain` has two scale points with the value 1 "
     "(\"Double\" and \"Unity\")",
     "fail", "rdfs:label \"Double\" ;\n            rdf:value 2",
     "rdfs:label \"Double\" ;\n            rdf:value 1"},
    {"hand_unknown_unit", "hand_none", "lv2-port-data",
     "<urn:quorvale-tests:hand-gain>: port `gain` has the unit units:volt, which LV2's units "
     "vocabulary does not define",
     "fail", "units:unit units:coef", "units:unit units:volt"},
    {"hand_undeclared_group", "hand_none", "lv2-port-data",
     "<urn:quorvale-tests:hand-gain>: port `out` is in the group "
     "<urn:quorvale-tests:hand-gain#elsewhere>, which the bundle does not declare",
     "fail", "lv2:name \"Out\" ;\n        pg:group <urn:quorvale-tests:hand-gain#outputs>",
     "lv2:name \"Out\" ;\n        pg:group <urn:quorvale-tests:hand-gain#elsewhere>"},
    {"hand_preset_out_of_range", "hand_none", "lv2-presets",
     "<urn:quorvale-tests:hand-gain>: the preset <urn:quorvale-tests:hand-gain#half> gives port "
     "`gain` the value 3 outside its range 0 to 2",
     "fail", "pset:value 0.5", "pset:value 3", "presets.ttl"},
    {"hand_state_kept", "hand_none", "lv2-state-across-activate",
     "<urn:quorvale-tests:hand-gain>, block size 1, after deactivate and activate: run 1, sample "
     "0 of port `out`"},
    // The first block renders with the gain of the block before it, 0.
    {"gain_late_lv2", "gain_lv2", "lv2-native-equivalence",
     "<urn:mpmodule:gain_late_lv2:Faulty%20Gain>, block size 1, port `out`, block 1: sample 0 is "},
    // Gain 0 from block 10 on: a negative input sample times 0 is -0 natively.
    {"gain_zero_lv2", "gain_lv2", "lv2-native-equivalence",
     "is 0x00000000 through LV2, but 0x80000000 natively"},
    // A bundle that takes every rate for 48 kHz glides at the wrong speed at
    // 44100 Hz, the first rate tried; only at 48000 Hz is it its native library's.
    {"glide_48k_lv2", "glide_lv2", "lv2-native-equivalence",
     "at 44100 Hz: <urn:mpmodule:glide_48k_lv2:Faulty%20Glide>, block size 1, port `out`, block 1: "
     "sample 0 is "},
};

TEST(Lv2Validate, EachBrokenBundleFailsItsCheckAndNoOther) {
    const Scratch scratch;
    std::map<std::string, nlohmann::json> correctReports;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.bundle);
        nlohmann::json& correct = correctReports[fault.correct];
        if (correct.is_null()) {
            correct = reportOf(validate({bundle(fault.correct), "--json", "--seed", "7"}));
        }
        std::string broken = bundle(fault.bundle);
        if (fault.from != nullptr) {
            const fs::path copy = scratch.copyOf(fault.correct, std::string(fault.bundle) + ".lv2");
            const std::string text = replaced(copy / fault.file, fault.from, fault.to);
            ASSERT_FALSE(text.empty()) << fault.from;
            Scratch::write(copy / fault.file, text);
            broken = copy.string();
        }
        const MphostResult run = validate({broken, "--json", "--seed", "7"});
        const nlohmann::json report = reportOf(run);
        ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
        // A warning alone leaves the exit status 0.
        EXPECT_EQ(run.status, std::string(fault.status) == "warn" ? 0 : 1);
        const auto expected = outcomes(correct);
        for (const auto& [name, outcome] : outcomes(report)) {
            const auto& [status, detail] = outcome;
            if (name == fault.check) {
                EXPECT_EQ(status, fault.status) << detail;
                EXPECT_NE(detail.find(fault.detail), std::string::npos) << detail;
            } else {
                // As on the correct bundle (a skip there for want of something to test).
                EXPECT_EQ(status, expected.at(name).first) << name << ": " << detail;
            }
        }
    }
}

TEST(Lv2Validate, EveryCheckHasABrokenBundleThatFailsIt) {
    for (const std::string& name : lv2CheckNames()) {
        const bool covered = std::any_of(std::begin(faults), std::end(faults),
                                         [&](const Fault& fault) { return name == fault.check; });
        EXPECT_TRUE(covered) << name << " has no broken bundle in the table";
    }
}

void checkInputThatIsNoUsableBundle(const Scratch& scratch) {
    const fs::path noPlugin = scratch.copyOf("hand_none", "no_plugin.lv2");
    Scratch::write(noPlugin / "manifest.ttl", "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n");
    const fs::path badTurtle = scratch.copyOf("hand_none", "bad_turtle.lv2");
    Scratch::write(badTurtle / "hand_gain.ttl", "<urn:quorvale-tests:hand-gain> a lv2:Plugin ;\n");
    const fs::path badManifest = scratch.copyOf("hand_none", "bad_manifest.lv2");
    Scratch::write(badManifest / "manifest.ttl", "this is not Turtle\n");
    const fs::path badBinary = scratch.copyOf("hand_none", "bad_binary.lv2");
    Scratch::write(badBinary / "hand_none.so", "not an ELF file");
    const fs::path file = scratch.folder / "file.lv2";
    Scratch::write(file, "");
    const fs::path emptyFolder = scratch.folder / "empty.lv2";
    fs::create_directory(emptyFolder);

    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {scratch.folder / "nonexistent.lv2", "is not a folder"},
        {file, "is not a folder"},
        {emptyFolder, "holds no manifest.ttl"},
        {noPlugin, "describes no plug-in"},
        {badManifest, "manifest.ttl does not parse as Turtle: line 1"},
        {badTurtle, "hand_gain.ttl does not parse as Turtle: line 2"},
        {badBinary, "hand_none.so' does not load"},
    };
    const auto before = scratch.contents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const MphostResult run = validate({c.path.string(), "--json"});
        const nlohmann::json report = reportOf(run);
        ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
        EXPECT_EQ(run.status, 1);
        int failed = 0;
        for (const auto& check : report["checks"]) {
            const std::string detail = check["detail"];
            if (check["status"] == "fail") {
                ++failed;
                EXPECT_EQ(check["name"], "lv2-bundle-load");
                EXPECT_NE(detail.find(c.reason), std::string::npos) << detail;
                EXPECT_EQ(detail.find('\n'), std::string::npos) << detail;
            } else {
                EXPECT_EQ(check["status"], "skip") << check["name"] << ": " << detail;
            }
        }
        EXPECT_EQ(failed, 1) << run.out;
        EXPECT_EQ(scratch.contents(), before);
    }
}

TEST(Lv2Validate, InputThatIsNoUsableBundleGetsOneClearLine) {
    checkInputThatIsNoUsableBundle(Scratch());
}

// The rules of the Turtle that the broken bundles above do not show, each
// broken in a copy of the correct hand-made bundle's plug-in file.
void checkTurtleRules(const Scratch& scratch) {
    const struct {
        const char* check;
        const char* from;
        const char* to;
        const char* detail;
        const char* file = "hand_gain.ttl";
    } cases[] = {
        {"lv2-ports", "lv2:symbol \"in\"", "lv2:symbol \"2in\"",
         "port 0 has the symbol \"2in\", which is not a C identifier"},
        {"lv2-ports",
         "lv2:OutputPort , lv2:AudioPort ;\n        lv2:index 2 ;\n        lv2:symbol "
         "\"level\" ;\n        lv2:name \"Level\" ;\n        lv2:portProperty "
         "lv2:connectionOptional ;",
         "lv2:OutputPort , lv2:CVPort ;\n        lv2:index 2 ;\n        lv2:symbol "
         "\"level\" ;\n        lv2:name \"Level\" ;",
         "the CV port `level` is not lv2:connectionOptional"},
        {"lv2-ports", "lv2:OutputPort , lv2:AudioPort ;\n        lv2:index 2",
         "lv2:OutputPort , lv2:Port ;\n        lv2:index 2",
         "port `level` is not a control, audio or CV port (lv2:Port)"},
        {"lv2-ports", "a lv2:InputPort , lv2:AudioPort", "a lv2:AudioPort",
         "port `in` is neither an lv2:InputPort nor an lv2:OutputPort"},
        {"lv2-ports", "lv2:maximum 2 ;", "", "port `gain` lacks lv2:maximum"},
        {"lv2-ports", "lv2:maximum 2 ;", "lv2:maximum 1e999 ;",
         "port `gain` has a range or default that is not finite"},
        {"lv2-ports", "lv2:minimum 0 ;", "lv2:minimum 3 ;",
         "port `gain` has the minimum 3 above its maximum 2"},
        {"lv2-ports", "lv2:default 1", "lv2:default 0.5 ; lv2:portProperty lv2:integer",
         "port `gain` is lv2:integer but has the value 0.5"},
        {"lv2-ports", "lv2:default 1", "lv2:default 1 ; lv2:portProperty lv2:toggled",
         "port `gain` is lv2:toggled but has the value 2 (not 0 or 1)"},
        {"lv2-ports", "lv2:index 1 ;", "lv2:index 0 ;", "port `out` has the index 0 of port `in`"},
        {"lv2-bundle-metadata", "    doap:license <https://spdx.org/licenses/MIT> ;\n", "",
         "has no doap:license"},
        {"lv2-bundle-metadata", "    lv2:microVersion 0 ;\n", "",
         "has no whole-number lv2:microVersion"},
        {"lv2-bundle-metadata", "lv2:Plugin , lv2:AmplifierPlugin ,", "lv2:Plugin ,",
         "has no class more specific than lv2:Plugin"},
        {"lv2-bundle-metadata", "lv2:AmplifierPlugin", "lv2:LoudPlugin",
         "has the class lv2:LoudPlugin, which LV2's core vocabulary does not declare"},
        {"lv2-bundle-metadata", "    lv2:microVersion 0 ;\n",
         "    lv2:microVersion 0 ;\n    lv2:extensionData <urn:quorvale-tests:ext> ;\n",
         "declares the extension <urn:quorvale-tests:ext>, but extension_data returns null"},
        {"lv2-port-data", "rdfs:label \"Double\"", "rdfs:label \"Unity\"",
         "port `gain` has two scale points labelled \"Unity\" (the values 1 and 2)"},
        {"lv2-port-data", "rdfs:label \"Mute\" ;", "",
         "port `gain` has a scale point without rdfs:label"},
        {"lv2-port-data", "units:symbol \"x\" ;", "",
         "port `level` has a unit of its own without units:symbol"},
        {"lv2-port-data", "rdfs:label \"gain level\" ;", "",
         "port `level` has a unit of its own without rdfs:label"},
        {"lv2-port-data", "units:unit units:coef", "units:unit <urn:quorvale-tests:volt>",
         "port `gain` has the unit <urn:quorvale-tests:volt> without rdfs:label"},
        {"lv2-port-data", "a pg:OutputGroup , pg:Group ;", "a pg:LoudGroup ;",
         "port `out` is in the group <urn:quorvale-tests:hand-gain#outputs> of no group class "
         "of LV2's port groups (pg:LoudGroup)"},
        {"lv2-presets", "lv2:symbol \"gain\"", "lv2:symbol \"gane\"",
         "the preset <urn:quorvale-tests:hand-gain#half> sets the port `gane`, which the plug-in "
         "does not have",
         "presets.ttl"},
        {"lv2-presets", "lv2:symbol \"gain\"", "lv2:symbol \"out\"",
         "the preset <urn:quorvale-tests:hand-gain#half> sets port `out`, which is not a control "
         "input",
         "presets.ttl"},
        {"lv2-presets", "rdfs:label \"Half\" ;", "", "has no rdfs:label", "presets.ttl"},
        {"lv2-presets", "pset:value 0.5", "pset:value -0.25",
         "gives port `gain` the value -0.25 outside its range 0 to 2", "presets.ttl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        fs::remove_all(scratch.folder / "case.lv2");
        const fs::path copy = scratch.copyOf("hand_none", "case.lv2");
        const std::string text = replaced(copy / c.file, c.from, c.to);
        ASSERT_FALSE(text.empty()) << c.from;
        Scratch::write(copy / c.file, text);
        const MphostResult run = validate({copy.string(), "--json", "-t", c.check});
        const nlohmann::json report = reportOf(run);
        ASSERT_FALSE(report.is_discarded()) << run.out << run.err;
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(report["checks"].size(), 1u);
        const std::string detail = report["checks"][0]["detail"];
        EXPECT_EQ(report["checks"][0]["status"], "fail") << detail;
        EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    }
}

TEST(Lv2Validate, TurtleRulesNameWhatBreaksThem) {
    checkTurtleRules(Scratch());
}

// What the checks find and say does not depend on where the bundle lies:
// lilv keeps a plug-in's ports in no order of the file's, and the order it
// gives changes with the length of the bundle's path. The same tests as above
// under folder names from short (as with a process id of one digit) to long.
TEST(Lv2Validate, BundlesAnywhereGiveTheSameFindings) {
    const std::string pid = std::to_string(getpid());
    for (const std::string& name :
         {"v" + pid, "lv2v-" + pid, scratchName() + "-" + std::string(40, 'n')}) {
        SCOPED_TRACE("in " + (fs::temp_directory_path() / name).string());
        const Scratch scratch(name);
        checkTurtleRules(scratch);
        checkInputThatIsNoUsableBundle(scratch);
    }
}

TEST(Lv2Validate, ModuleOptionIsAUsageErrorForABundle) {
    const MphostResult run = validate({bundle("hand_none"), "--module", "x"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--module"), std::string::npos) << run.err;
}

} // namespace

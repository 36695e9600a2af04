// What a check is and what it gets to work with. A check runs on its own (in a
// child process unless the user asks otherwise), so it may load the library,
// crash or hang without harming the run; it reports a failure by throwing
// CheckFailure and a warning or skip by returning it.
#pragma once

#include "Description.h"
#include "runner/CheckResult.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace mpvalidate {

using mphost::ModuleDescription;
using mphost::PinDescription;

struct CheckContext {
    std::filesystem::path library;
    // The library's described module kinds (only the selected one with --module).
    std::vector<ModuleDescription> modules;
    // Why the description could not be read; empty when it was read.
    std::string descriptionProblem;
    uint64_t seed = 0;
    std::vector<int32_t> blockSizes;
    // How long fuzz-events keeps generating event lists.
    double fuzzSeconds = 2.0;
    // The sample rate a session tells the module (IMpAudioHost). The runner
    // sets it for each pass of a check that runs at every rate.
    double sampleRate = 48000.0;
};

// The rates at which the checks that process audio run, each in turn.
inline constexpr std::array<double, 3> checkedRates{44100.0, 48000.0, 96000.0};

struct CheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using CheckFunction = CheckResult (*)(const CheckContext&);

struct CheckInfo {
    const char* name;
    const char* description;
    CheckFunction run;
    // Whether the check tests the described module kinds: then it is skipped,
    // without running, when the description lists none or cannot be read.
    bool needsModules = true;
    // Whether the runner runs the check once at each of checkedRates (with
    // the context's sampleRate set), stopping at the first rate where it
    // fails; its findings then name that rate.
    bool atEveryRate = false;
};

// check, marked to run at every rate of checkedRates.
inline CheckInfo atEveryRate(CheckInfo check) {
    check.atEveryRate = true;
    return check;
}

// Throws CheckFailure with message when condition is false.
inline void require(bool condition, const std::string& message) {
    if (!condition) {
        throw CheckFailure(message);
    }
}

} // namespace mpvalidate

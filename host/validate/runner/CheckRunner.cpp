/*
 * Runs a check in this process and turns a thrown failure into a Fail result. A check marked
 * atEveryRate runs once per rate of checkedRates, each pass with its own sampleRate and a rate
 * prefix on the progress notes. The passes' results are then merged into one.
 */
#include "runner/CheckRunner.h"

#include "runner/ChildReport.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace mpvalidate {

namespace {

// CheckFailure is caught first because it is itself a std::exception. Any other std::exception
// also becomes a Fail, with an "unexpected error: " prefix. A throw of something not derived from
// std::exception passes through.
CheckResult runOnce(const CheckInfo& check, const CheckContext& context) {
    try {
        return check.run(context);
    } catch (const CheckFailure& failure) {
        return {Status::Fail, failure.what()};
    } catch (const std::exception& error) {
        return {Status::Fail, std::string("unexpected error: ") + error.what()};
    }
}

// The rate is truncated to a whole number, so 44100.0 gives "44100 Hz".
std::string rateText(double rate) {
    return std::to_string(static_cast<long>(rate)) + " Hz";
}

} // namespace

CheckResult runInProcess(const CheckInfo& check, const CheckContext& context) {
    if (!check.atEveryRate) {
        return runOnce(check, context);
    }
    // One pass per rate. A failure ends the run and names its rate. Skips and
    // warnings are named by rate only when the rates disagree.
    CheckContext atRate = context;
    std::vector<CheckResult> results;
    for (const double rate : checkedRates) {
        atRate.sampleRate = rate;
        setProgressPrefix(rateText(rate));
        noteProgress("");
        results.push_back(runOnce(check, atRate));
        setProgressPrefix("");
        if (results.back().status == Status::Fail) {
            results.back().detail = "at " + rateText(rate) + ": " + results.back().detail;
            return results.back();
        }
    }
    // A pass differs when its status or its detail differs from the first pass.
    const auto differs = [&](const CheckResult& r) {
        return r.status != results.front().status || r.detail != results.front().detail;
    };
    if (std::none_of(results.begin(), results.end(), differs)) {
        return results.front();
    }
    // For example, Pass at 44100, Warn "x" at 48000 and Pass at 96000 give {Warn, "at 48000 Hz:
    // x"}.
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].status != Status::Pass) {
            return {results[i].status,
                    "at " + rateText(checkedRates[i]) + ": " + results[i].detail};
        }
    }
    // This is reached only when every pass passed but the details differ; the result is then a
    // plain Pass with an empty detail.
    return {};
}

} // namespace mpvalidate

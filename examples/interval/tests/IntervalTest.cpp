// The interval module on the SDK's test host, as a plain C++ program: each
// check that fails prints what it saw, and the program exits with 1.
#include "Interval.h"
#include "MpTestHost.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

// The test host's full block; sleep requests come only at the ends of full blocks of this length.
constexpr int32_t blockSize = 64;
// Counts failed checks and tests that threw; main turns a nonzero count into exit code 1.
int failures = 0;

void check(bool condition, const std::string& what) {
    if (!condition) {
        ++failures;
        std::cout << "  FAILED: " << what << '\n';
    }
}

// A host with the module created, its output connected and activated.
struct Fixture {
    // Only Ratio (pin 2) gets a buffer; Cents is a control pin, read from the values the module
    // posts.
    Fixture() {
        host.create(u"Example Interval");
        host.audioOutput(2);
        host.activate();
    }
    MpTestHost host{blockSize};
};

// Whether samples from .. to - 1 of the output all hold value.
bool holds(const std::vector<float>& output, int64_t from, int64_t to, float value) {
    // Compares exactly and stops at the first differing sample, so each call prints at most one
    // mismatch.
    for (int64_t i = from; i < to; ++i) {
        if (output[static_cast<size_t>(i)] != value) {
            std::cout << "  sample " << i << " is " << output[static_cast<size_t>(i)] << ", not "
                      << value << '\n';
            return false;
        }
    }
    return true;
}

void firstGroupAnnouncesEachOutputOnce() {
    Fixture f;
    // The usual first group: the initial update, then each input's value.
    f.host.initialUpdate(0);
    // All three events at sample 0 form one group, handled before block 0 renders.
    f.host.setValue(0, int32_t{7}, 0);
    f.host.setValue(1, false, 0);
    f.host.runBlocks(3);
    // Every value posted on Cents: a second entry would show a value posted before the inputs were
    // applied.
    const auto cents = f.host.valuesPosted(3);
    check(cents.size() == 1, "Cents is posted once, not a stale 0 first");
    check(!cents.empty() && cents[0].as<int32_t>() == 700 && cents[0].sample == 0,
          "Cents is 700 from sample 0");
    // 2^(7/12) ≈ 1.498, computed in double and rounded to float once, then compared exactly
    // against every sample.
    const float fifth = static_cast<float>(std::exp2(7 / 12.0));
    check(holds(f.host.output(2), 0, blockSize, fifth), "Ratio holds 2^(7/12) in block 0");
    check(f.host.streamingPosted(2).size() == 1 && f.host.lastStreaming(2) == false,
          "Ratio is announced once, as not streaming");
    // One block rendered, then a sleep request at the end of every block.
    check(f.host.sleepRequests == 3, "asleep from the end of block 0");
    check(f.host.releaseModule() == 0 && f.host.references == 1,
          "the last Release destroys the module, which gives its host reference back");
}

void initialUpdateWithoutValuesSettles() {
    Fixture f;
    // No Semitones or Down value arrives, so the outputs follow from the inputs' initial values: 0
    // semitones gives 2^0 = 1 and 0 cents.
    f.host.initialUpdate(0);
    f.host.runBlocks(2);
    check(f.host.lastValue<int32_t>(3) == 0 && f.host.valuesPosted(3).size() == 1,
          "Cents is announced once as 0");
    check(holds(f.host.output(2), 0, blockSize, 1.0f), "Ratio is 1 in block 0");
    check(f.host.sleepRequests == 2, "asleep from the end of block 0 without any input value");
}

void changeActsFromItsSample() {
    Fixture f;
    f.host.initialUpdate(0);
    f.host.setValue(0, int32_t{12}, 0);
    f.host.runBlocks(2);
    // Sleep requests so far, so the check below counts only those after the change.
    const int64_t sleeps = f.host.sleepRequests;
    // Ten samples past the current position, so the change falls inside the next block rather than
    // at its start.
    const int64_t at = f.host.now() + 10;
    f.host.setValue(1, true, at);
    f.host.runBlocks(3);
    const auto cents = f.host.valuesPosted(3);
    check(cents.size() == 2 && cents[1].sample == at && cents[1].as<int32_t>() == -1200,
          "Cents becomes -1200 at the change");
    const std::vector<float>& ratio = f.host.output(2);
    // output(2) holds every block run so far, indexed by absolute sample, so the block from the
    // change spans two host blocks.
    check(holds(ratio, at, at + blockSize, 0.5f), "Ratio is 0.5 for a block from the change");
    // The change at sample 10 of a block: rendered into the next block, and
    // asleep from the end of that one.
    check(f.host.sleepRequests - sleeps == 2, "asleep again one block after the change");
}

void semitonesBeyondTheRangeAreClamped() {
    // Worked rows: 1000 clamps to 120, and 120 × 100 = 12000 cents; INT_MIN clamps to -120;
    // INT_MAX clamps to 120 and Down negates it; -121 clamps to -120, and Down turns it upward to
    // +12000.
    const struct {
        int32_t semitones;
        bool down;
        int32_t cents;
    } rows[] = {
        {1000, false, 12000},
        {std::numeric_limits<int32_t>::min(), false, -12000},
        {std::numeric_limits<int32_t>::max(), true, -12000},
        {-121, true, 12000},
    };
    for (const auto& row : rows) {
        // A fresh module per row, so no row inherits the previous row's inputs.
        Fixture f;
        f.host.initialUpdate(0);
        f.host.setValue(0, row.semitones, 0);
        f.host.setValue(1, row.down, 0);
        f.host.processBlock();
        check(f.host.lastValue<int32_t>(3) == row.cents,
              "Semitones " + std::to_string(row.semitones) + " gives " + std::to_string(row.cents) +
                  " cents");
        // At ±120 semitones the ratio is 2^10 = 1024 or its inverse, well within float range.
        check(std::isfinite(f.host.output(2)[0]), "the ratio is finite");
    }
}

} // namespace

// Runs every test in order; a test that throws counts as one failure, and the rest still run.
int main() {
    const std::pair<const char*, std::function<void()>> tests[] = {
        {"first group announces each output once", firstGroupAnnouncesEachOutputOnce},
        {"initial update without values settles", initialUpdateWithoutValuesSettles},
        {"a change acts from its sample", changeActsFromItsSample},
        {"semitones beyond the range are clamped", semitonesBeyondTheRangeAreClamped},
    };
    for (const auto& [name, test] : tests) {
        std::cout << name << '\n';
        try {
            test();
        } catch (const std::exception& error) {
            ++failures;
            std::cout << "  FAILED: " << error.what() << '\n';
        }
    }
    std::cout << (failures == 0 ? "all passed" : std::to_string(failures) + " failed") << '\n';
    return failures == 0 ? 0 : 1;
}

// A module that needs the sample rate and sleeps while its audio input holds
// (tests/framework/lv2/GlideModule.cpp), driven three ways at 44.1, 48 and 96 kHz: by
// mphost run's block engine on the native library, by the test host on the
// same library, and through lilv in its LV2 bundle. The glide takes the same
// time at every rate, the module sleeps while its input holds and wakes on a
// step, and the three give the same bits.
#include "BlockEngine.h"
#include "GlideRuns.h"
#include "ModuleInstance.h"
#include "ModuleLibrary.h"
#include "MpTimedEvent.h"
#include "RecordingHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t blockSize = 64;
constexpr float glideSeconds = 0.01f;
constexpr int64_t stepAt = 300; // the input steps from 0 to 1 here

// The input: 0, then 1 from stepAt on, for a run of whole blocks.
std::vector<float> stepInput(int64_t blocks) {
    std::vector<float> input(static_cast<size_t>(blocks * blockSize), 0.0f);
    std::fill(input.begin() + stepAt, input.end(), 1.0f);
    return input;
}

int64_t blocksFor(double rate) {
    const double samples = stepAt + glideSeconds * rate + 4 * blockSize;
    return static_cast<int64_t>(std::ceil(samples / blockSize));
}

std::vector<unsigned char> floatBytes(float value) {
    std::vector<unsigned char> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

struct GlideRun {
    std::vector<float> output;
    std::vector<bool> processed; // per block
};

GlideRun engineRun(double rate, const std::vector<float>& input) {
    mphost::ModuleLibrary library(GLIDE_LIBRARY);
    const mphost::ModuleDescription description = *library.description().findModule("Test Glide");
    mphost::RecordingHost host(blockSize);
    host.sampleRate = rate;
    mphost::ModuleInstance instance(*library.factory(), "Test Glide", host);
    mphost::BlockEngine engine(instance.plugin(), host, description);
    engine.start();
    GlideRun run;
    const int64_t blocks = static_cast<int64_t>(input.size()) / blockSize;
    for (int64_t b = 0; b < blocks; ++b) {
        std::vector<mphost::ScheduledEvent> events;
        if (b == 0) {
            events.push_back({0, evInitialUpdate, -1, {}, "init"});
            events.push_back({0, evPinValue, 1, floatBytes(glideSeconds), "time"});
        }
        engine.inputBuffer(0).assign(input.begin() + b * blockSize,
                                     input.begin() + (b + 1) * blockSize);
        const mphost::BlockRecord record = engine.runBlock(events);
        run.output.insert(run.output.end(), record.outputs[0].begin(), record.outputs[0].end());
        run.processed.push_back(record.processed);
    }
    return run;
}

TEST(Glide, SameTimeAtEveryRateSleepsWhileStillWakesOnAStepSameBitsEverywhere) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const int64_t blocks = blocksFor(rate);
        const std::vector<float> input = stepInput(blocks);
        const GlideRun engine = engineRun(rate, input);
        ASSERT_EQ(engine.output.size(), input.size());

        // Still before the step; the glide reaches 1 after glideSeconds.
        for (int64_t i = 0; i < stepAt; ++i) {
            ASSERT_EQ(engine.output[static_cast<size_t>(i)], 0.0f) << "sample " << i;
        }
        int64_t reached = stepAt;
        while (reached < static_cast<int64_t>(input.size()) &&
               engine.output[static_cast<size_t>(reached)] != 1.0f) {
            ++reached;
        }
        const double seconds = static_cast<double>(reached - stepAt + 1) / rate;
        EXPECT_NEAR(seconds, glideSeconds, 1.5 / rate) << "reached 1 at sample " << reached;
        for (size_t i = static_cast<size_t>(reached); i < input.size(); ++i) {
            ASSERT_EQ(engine.output[i], 1.0f) << "sample " << i;
        }

        // Asleep while the input holds before the step, awake at the step's
        // block, asleep again after catching up.
        const int64_t stepBlock = stepAt / blockSize;
        const int64_t reachedBlock = reached / blockSize;
        for (int64_t b = 2; b < stepBlock; ++b) {
            EXPECT_FALSE(engine.processed[static_cast<size_t>(b)]) << "block " << b;
        }
        for (int64_t b = stepBlock; b <= reachedBlock; ++b) {
            EXPECT_TRUE(engine.processed[static_cast<size_t>(b)]) << "block " << b;
        }
        EXPECT_FALSE(engine.processed.back()) << "asleep again once caught up";

        EXPECT_TRUE(sameBits(glideOnTestHost(rate, input, glideSeconds, blockSize), engine.output))
            << "test host";
        EXPECT_TRUE(sameBits(glideUnderLilv(rate, input, glideSeconds, blockSize), engine.output))
            << "LV2";
    }
}

} // namespace

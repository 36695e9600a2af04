// A module that needs the sample rate and sleeps while its audio input holds
// (tests/lv2/GlideModule.cpp), driven three ways at 44.1, 48 and 96 kHz: by
// mphost run's block engine on the native library, by the test host on the
// same library, and through lilv in its LV2 bundle. The glide takes the same
// time at every rate, the module sleeps while its input holds and wakes on a
// step, and the three give the same bits.
#include "BlockEngine.h"
#include "ModuleInstance.h"
#include "ModuleLibrary.h"
#include "MpTestHost.h"
#include "MpTimedEvent.h"
#include "RecordingHost.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// All three paths run whole blocks of this size, which also places the step: 300 / 64 puts it in
// block 4.
constexpr int32_t blockSize = 64;
constexpr float glideSeconds = 0.01f;
constexpr int64_t stepAt = 300; // the input steps from 0 to 1 here

// The input: 0, then 1 from stepAt on, for a run of whole blocks.
std::vector<float> stepInput(int64_t blocks) {
    // Sized in whole blocks; blocksFor always gives more than stepAt samples, so begin() + stepAt
    // stays inside.
    std::vector<float> input(static_cast<size_t>(blocks * blockSize), 0.0f);
    std::fill(input.begin() + stepAt, input.end(), 1.0f);
    return input;
}

// Room for the step, the glide and four more blocks, rounded up: at 44.1 kHz 300 + 441 + 256 = 997
// samples gives 16 blocks, at 48 kHz 17 and at 96 kHz 24.
int64_t blocksFor(double rate) {
    const double samples = stepAt + glideSeconds * rate + 4 * blockSize;
    return static_cast<int64_t>(std::ceil(samples / blockSize));
}

// The four bytes of a float, as an event carries a pin value.
std::vector<unsigned char> floatBytes(float value) {
    std::vector<unsigned char> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

struct GlideRun {
    std::vector<float> output;
    std::vector<bool> processed; // per block; the LV2 path does not say
};

// Runs the module through BlockEngine with the rate set on the recording host; only the first
// block carries the initial update and sets pin 1, the glide time, to glideSeconds.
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
        // Each block's slice of the input is copied into input buffer 0 before runBlock reads it.
        engine.inputBuffer(0).assign(input.begin() + b * blockSize,
                                     input.begin() + (b + 1) * blockSize);
        const mphost::BlockRecord record = engine.runBlock(events);
        run.output.insert(run.output.end(), record.outputs[0].begin(), record.outputs[0].end());
        run.processed.push_back(record.processed);
    }
    return run;
}

// The same library through MpTestHost: input on pin 0, output recorded from pin 2, the glide time
// set once after the initial update; processed stays empty.
GlideRun testHostRun(double rate, const std::vector<float>& input) {
    mphost::ModuleLibrary library(GLIDE_LIBRARY);
    MpTestHost host(blockSize);
    host.sampleRate = rate;
    host.create(*library.factory(), u"Test Glide");
    host.audioInput(0, input);
    host.audioOutput(2);
    host.activate();
    host.initialUpdate();
    host.setValue(1, glideSeconds);
    host.runBlocks(static_cast<int64_t>(input.size()) / blockSize);
    GlideRun run;
    run.output = host.output(2);
    return run;
}

// Instantiates urn:test:glide from GLIDE_BUNDLE at the rate; port 0 is the input, 1 the glide time
// read from a local float, 2 the output. The same two buffers serve every block, refilled before
// each run and copied after. A missing plugin or instance fails the test and gives an empty
// output.
GlideRun lv2Run(double rate, const std::vector<float>& input) {
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, GLIDE_BUNDLE);
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, "urn:test:glide");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    GlideRun run;
    LilvInstance* instance = plugin ? lilv_plugin_instantiate(plugin, rate, nullptr) : nullptr;
    EXPECT_NE(instance, nullptr);
    if (instance != nullptr) {
        std::vector<float> in(blockSize);
        std::vector<float> out(blockSize);
        float time = glideSeconds;
        lilv_instance_connect_port(instance, 0, in.data());
        lilv_instance_connect_port(instance, 1, &time);
        lilv_instance_connect_port(instance, 2, out.data());
        lilv_instance_activate(instance);
        for (size_t b = 0; b < input.size() / blockSize; ++b) {
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(b * blockSize), blockSize,
                        in.begin());
            lilv_instance_run(instance, blockSize);
            run.output.insert(run.output.end(), out.begin(), out.end());
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
    return run;
}

::testing::AssertionResult sameBits(const std::vector<float>& actual,
                                    const std::vector<float>& expected) {
    // Compares bit patterns rather than values, so -0 against 0 or NaNs of different payload count
    // as differences; reports the first sample that differs.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " samples instead of " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::bit_cast<uint32_t>(actual[i]) != std::bit_cast<uint32_t>(expected[i])) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << actual[i] << ", expected " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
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
        // Scans from the step for the first sample at exactly 1; (reached - stepAt + 1) / rate is
        // the glide time, allowed to miss glideSeconds by 1.5 samples.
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
        // Blocks 2 up to the step block, 4, must be skipped; the first two blocks, where the
        // events arrive, are not checked.
        for (int64_t b = 2; b < stepBlock; ++b) {
            EXPECT_FALSE(engine.processed[static_cast<size_t>(b)]) << "block " << b;
        }
        // Every block from the step's to the one where 1 is reached must run.
        for (int64_t b = stepBlock; b <= reachedBlock; ++b) {
            EXPECT_TRUE(engine.processed[static_cast<size_t>(b)]) << "block " << b;
        }
        EXPECT_FALSE(engine.processed.back()) << "asleep again once caught up";

        // The other two paths must give the engine's output to the bit.
        EXPECT_TRUE(sameBits(testHostRun(rate, input).output, engine.output)) << "test host";
        EXPECT_TRUE(sameBits(lv2Run(rate, input).output, engine.output)) << "LV2";
    }
}

} // namespace

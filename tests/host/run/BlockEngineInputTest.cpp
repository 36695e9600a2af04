// The block engine with audio inputs: the caller's input samples reach the
// module's buffer, every block records them, and a module that asked to sleep
// is woken by an input that moves but not by one that holds still.
#include "BlockEngine.h"
#include "MpResult.h"
#include "RecordingHost.h"

#include "BareModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Copies its input to its output and asks to sleep after every block.
class SleepyCopy : public BareModule {
public:
    explicit SleepyCopy(IMpModuleHost& host) : BareModule(host) {}
    int32_t MP_STDCALL assignBuffer(int32_t pinId, float* buffer) override {
        (pinId == 1 ? in : out) = buffer;
        return mpOk;
    }
    void MP_STDCALL processBlock(int32_t frames, const MpTimedEvent*) override {
        std::copy_n(in, frames, out);
        ++processed;
        host.requestSleep();
    }

    float* in = nullptr;
    float* out = nullptr;
    int processed = 0;
};

TEST(BlockEngineInputs, InputsAreFedRecordedAndWakeAModuleOnlyWhenTheyMove) {
    mphost::ModuleDescription description;
    description.pins = {{1, "In", "in", "float", "audio"}, {2, "Out", "out", "float", "audio"}};
    mphost::RecordingHost host(4);
    SleepyCopy module(host);
    mphost::BlockEngine engine(module, host, description);
    engine.start();
    ASSERT_EQ(engine.inputPins(), std::vector<int32_t>{1});

    struct Step {
        std::vector<float> input;
        bool processed;
    };
    const Step steps[] = {
        {{0, 0, 0, 0}, true},              // the first block always runs; then asleep
        {{0, 0, 0, 0}, false},             // silence holds still
        {{0, 0.5f, 0.5f, 0.5f}, true},     // the input moves: woken
        {{0.5f, 0.5f, 0.5f, 0.5f}, false}, // held at its last value
        {{0.5f, 0.5f, 0.5f, -0.0f}, true}, // -0 differs from 0.5, bit for bit
        // It moved up to the last sample: that it holds from here is news,
        // sent as a stream status, which the module gets.
        {{-0.0f, -0.0f, -0.0f, -0.0f}, true},
        {{-0.0f, -0.0f, -0.0f, -0.0f}, false},
    };
    int processed = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        std::copy(steps[i].input.begin(), steps[i].input.end(), engine.inputBuffer(0).begin());
        const mphost::BlockRecord record = engine.runBlock({});
        processed += steps[i].processed ? 1 : 0;
        EXPECT_EQ(record.processed, steps[i].processed);
        EXPECT_EQ(module.processed, processed);
        ASSERT_EQ(record.inputs.size(), 1u);
        EXPECT_EQ(record.inputs[0], steps[i].input);
        if (steps[i].processed) {
            EXPECT_EQ(record.outputs[0], steps[i].input);
        }
    }
}

} // namespace

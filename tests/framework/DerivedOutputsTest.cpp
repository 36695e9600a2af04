// Outputs that follow the inputs, through updateOutputs: the initial update
// announces each output once with its right value, and a module whose outputs
// are constant settles and sleeps whether or not the initial update brought
// input values.
#include "MpFactory.h"
#include "MpModule.h"
#include "MpTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int32_t blockSize = 16;

// Pin 0: an int input; 1: a bool "negate"; 2: an audio output holding the
// result; 3: the result as an int control output.
class Follower : public MpBase {
public:
    explicit Follower(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        amount.registerPin(0, this, nullptr);
        negate.registerPin(1, this, nullptr);
        signal.registerPin(2, this, nullptr);
        result.registerPin(3, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Follower::render);
        return mpOk;
    }
    void updateOutputs() override {
        ++updates;
        result.setValue(negate.value ? -amount.value : amount.value);
        signal.setStreaming(false);
    }
    void render(int32_t offset, int32_t count) {
        if (signal.buffer != nullptr) {
            std::fill_n(signal.buffer + offset, count, static_cast<float>(result.value));
        }
    }

    MpIntInPin amount;
    MpBoolInPin negate;
    MpAudioOutPin signal;
    MpIntOutPin result;
    int updates = 0;
};

class DerivedOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        factory.registerModule(u"Follower")->createProcessor = mpCreateModule<Follower>;
        host.create(factory, u"Follower");
        host.audioOutput(2);
        host.activate();
        follower = static_cast<Follower*>(&host.module());
    }

    MpFactory factory;
    MpTestHost host{blockSize};
    Follower* follower = nullptr;
};

TEST_F(DerivedOutputs, InitialUpdateAnnouncesTheRightValueOnce) {
    // The host's usual first group: the initial update, then the inputs' values.
    host.initialUpdate(0);
    host.setValue(0, 5, 0);
    host.setValue(1, true, 0);
    host.processBlock();
    const auto values = host.valuesPosted(3);
    ASSERT_EQ(values.size(), 1u) << "one announcement, no stale 0 before it";
    EXPECT_EQ(values[0].as<int32_t>(), -5);
    EXPECT_EQ(values[0].position, 0);
    const auto streaming = host.streamingPosted(2);
    ASSERT_EQ(streaming.size(), 1u) << "the group's pinsUpdated does not derive again";
    EXPECT_EQ(streaming[0].streaming, 0);
    EXPECT_EQ(follower->updates, 1);
    // Announced in ascending pin order: the audio output, then the control output.
    ASSERT_GE(host.calls().size(), 2u);
    EXPECT_EQ(host.calls()[0].pinId, 2);
    EXPECT_EQ(host.calls()[1].pinId, 3);
    EXPECT_EQ(host.output(2)[0], -5.0f);
}

TEST_F(DerivedOutputs, SettlesAndSleepsAfterAnInitialUpdateWithoutValues) {
    host.initialUpdate(0);
    host.runBlocks(3);
    ASSERT_EQ(host.valuesPosted(3).size(), 1u);
    EXPECT_EQ(host.valuesPosted(3)[0].as<int32_t>(), 0);
    EXPECT_EQ(host.lastStreaming(2), false);
    // One block rendered from the announcement at 0, then a sleep request at
    // the end of that block and of every block after it.
    EXPECT_EQ(host.sleepRequests, 3);
    EXPECT_EQ(host.calls().back().kind, MpHostCall::Sleep);
}

TEST_F(DerivedOutputs, LaterChangesPostAtTheirPositionAndWakeTheModule) {
    host.initialUpdate(0);
    host.runBlocks(2);
    const int64_t sleeps = host.sleepRequests;
    host.clearCalls();
    const int64_t at = host.now() + 6;
    host.setValue(0, 3, at);
    host.processBlock();
    ASSERT_EQ(host.valuesPosted(3).size(), 1u);
    EXPECT_EQ(host.valuesPosted(3)[0].sample, at);
    EXPECT_EQ(host.valuesPosted(3)[0].as<int32_t>(), 3);
    EXPECT_EQ(host.output(2)[static_cast<size_t>(at)], 3.0f);
    EXPECT_EQ(host.sleepRequests, sleeps) << "the countdown runs into the next block";

    // A value that leaves the result as it is posts no value, but the audio
    // output's countdown restarts all the same.
    host.clearCalls();
    host.setValue(1, false, host.now() + 1);
    host.processBlock();
    EXPECT_TRUE(host.valuesPosted(3).empty());
    EXPECT_EQ(host.streamingPosted(2).size(), 1u);
}

TEST_F(DerivedOutputs, ValuesBeforeTheInitialUpdateAreAnnouncedByIt) {
    host.setValue(0, 9, 0);
    host.initialUpdate(4);
    host.processBlock();
    const auto values = host.valuesPosted(3);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].position, 0) << "the change itself, at its group";
    EXPECT_EQ(values[1].position, 4) << "the initial update announces the value it has";
    EXPECT_EQ(values[1].as<int32_t>(), 9);
}

// Pin 0: a bool "hold"; 1: an audio output that updateOutputs says holds its
// last sample only while hold is set, and otherwise leaves to the initial
// update's default of streaming.
class Holder : public MpBase {
public:
    explicit Holder(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        hold.registerPin(0, this, nullptr);
        signal.registerPin(1, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Holder::render);
        return mpOk;
    }
    void updateOutputs() override {
        if (hold.value) {
            signal.setStreaming(false);
        }
    }
    void render(int32_t offset, int32_t count) { std::fill_n(signal.buffer + offset, count, 1.0f); }

    MpBoolInPin hold;
    MpAudioOutPin signal;
};

// Each initial update announces what its own updateOutputs chose: one that
// says nothing after one that said "not streaming" announces streaming, and
// the module renders on instead of sleeping.
TEST(DerivedOutputsAnnounced, EachInitialUpdateStartsFromStreaming) {
    MpFactory factory;
    factory.registerModule(u"Holder")->createProcessor = mpCreateModule<Holder>;
    MpTestHost host(blockSize);
    host.create(factory, u"Holder");
    host.audioOutput(1);
    host.activate();
    host.setValue(0, true, 0);
    host.initialUpdate(0);
    host.runBlocks(2);
    ASSERT_EQ(host.lastStreaming(1), false);
    ASSERT_GT(host.sleepRequests, 0);

    host.clearCalls();
    const int64_t sleeps = host.sleepRequests;
    host.setValue(0, false, host.now());
    host.initialUpdate(host.now());
    host.runBlocks(3);
    const auto streaming = host.streamingPosted(1);
    ASSERT_EQ(streaming.size(), 1u);
    EXPECT_EQ(streaming[0].streaming, 1);
    EXPECT_EQ(host.sleepRequests, sleeps) << "a streaming output keeps the module awake";
}

} // namespace

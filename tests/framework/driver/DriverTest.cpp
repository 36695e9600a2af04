// The driver behind our hosts: how it splits a run into blocks and hands out
// events and buffers, when it skips a sleeping module and what the outputs
// hold then, its host object, and the one conversion of a number into a
// control pin's payload.
#include "MpDriver.h"
#include "MpGuid.h"
#include "MpPayload.h"
#include "MpResult.h"

#include "BareModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// A module written against the bare interface: records each block it gets,
// writes base + sample index to its output over the first `render` samples
// of a block (all of them when render < 0), and on request stops streaming
// and asks to sleep.
class Probe : public BareModule {
public:
    struct Block {
        int32_t frames;
        const float* in;
        float* out;
        std::vector<MpTimedEvent> events;
    };

    explicit Probe(IMpModuleHost& host) : BareModule(host) {}
    int32_t MP_STDCALL assignBuffer(int32_t pinId, float* buffer) override {
        if (pinId == 9) {
            return mpFailed;
        }
        (pinId == 1 ? in : out) = buffer;
        ++assignments;
        return mpOk;
    }
    void MP_STDCALL processBlock(int32_t frames, const MpTimedEvent* events) override {
        Block block{frames, in, out, {}};
        for (const MpTimedEvent* e = events; e != nullptr; e = e->next) {
            block.events.push_back(*e);
        }
        blocks.push_back(block);
        const int32_t n = render < 0 ? frames : std::min(render, frames);
        for (int32_t i = 0; i < n; ++i) {
            out[i] = base + static_cast<float>(i);
        }
        if (stopStreaming) {
            host.postPinStreaming(0, 2, 0);
            stopStreaming = false;
        }
        if (sleepAtEnd) {
            host.requestSleep();
        }
    }

    float* in = nullptr;
    float* out = nullptr;
    std::vector<Block> blocks;
    int assignments = 0;
    float base = 0.0f;
    int32_t render = -1;
    bool sleepAtEnd = false;
    bool stopStreaming = false;
};

struct Rig {
    explicit Rig(int32_t blockSize, MpDriver::Sleep sleep = MpDriver::Sleep::skipAndHold,
                 int32_t bufferLength = 0)
        : driver(blockSize, sleep), probe(driver),
          in(static_cast<size_t>(bufferLength > 0 ? bufferLength : blockSize), 0.0f),
          out(in.size(), -1.0f) {
        // These tests see the lists as built; stream status has its own.
        driver.sendStreamStatus = false;
        driver.attach(&probe);
        EXPECT_EQ(driver.connectInput(1, in.data()), mpOk);
        EXPECT_EQ(driver.connectOutput(2, out.data()), mpOk);
        // The output announces itself as streaming, as a module's first update does.
        driver.postPinStreaming(0, 2, 1);
    }
    MpDriver driver;
    Probe probe;
    std::vector<float> in;
    std::vector<float> out;
};

TEST(Driver, SplitsARunIntoBlocksWithTheirEventsAndBuffers) {
    Rig rig(4, MpDriver::Sleep::skipAndHold, 10);
    // Given out of order; events of one offset keep the order given.
    rig.driver.addValue(5, 7, mpPayloadOf(1.5f));
    rig.driver.addInitialUpdate(0);
    rig.driver.addValue(9, 7, mpPayloadOf(int32_t{3}));
    rig.driver.addValue(5, 8, mpPayloadOf(true));
    rig.driver.addValue(10, 7, mpPayloadOf(2.0f)); // at the run's end: the last block's end
    rig.driver.addValue(11, 7, mpPayloadOf(2.0f)); // past the run: dropped

    EXPECT_EQ(rig.driver.process(10), 3);

    const auto& blocks = rig.probe.blocks;
    ASSERT_EQ(blocks.size(), 3u);
    const int32_t frames[] = {4, 4, 2};
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(blocks[b].frames, frames[b]);
        EXPECT_EQ(blocks[b].in, rig.in.data() + 4 * b) << "block " << b;
        EXPECT_EQ(blocks[b].out, rig.out.data() + 4 * b) << "block " << b;
    }
    ASSERT_EQ(blocks[0].events.size(), 1u);
    EXPECT_EQ(blocks[0].events[0].kind, evInitialUpdate);
    ASSERT_EQ(blocks[1].events.size(), 2u);
    EXPECT_EQ(blocks[1].events[0].pinId, 7);
    EXPECT_EQ(blocks[1].events[0].sampleOffset, 1);
    EXPECT_EQ(blocks[1].events[1].pinId, 8);
    EXPECT_EQ(blocks[1].events[1].byteCount, 1);
    ASSERT_EQ(blocks[2].events.size(), 2u);
    EXPECT_EQ(blocks[2].events[0].sampleOffset, 1);
    EXPECT_EQ(blocks[2].events[0].byteCount, 4);
    EXPECT_EQ(blocks[2].events[1].sampleOffset, 2);
    EXPECT_FALSE(rig.driver.eventsPending());

    // The next, shorter run starts at the buffers' first sample again; an
    // event at its very end reaches its one block there.
    rig.driver.addValue(3, 7, mpPayloadOf(4.0f));
    rig.driver.addValue(4, 7, mpPayloadOf(5.0f)); // past the run: dropped
    rig.driver.process(3);
    EXPECT_EQ(rig.probe.blocks.back().in, rig.in.data());
    EXPECT_EQ(rig.probe.blocks.back().out, rig.out.data());
    ASSERT_EQ(rig.probe.blocks.back().events.size(), 1u);
    EXPECT_EQ(rig.probe.blocks.back().events[0].sampleOffset, 3);
    rig.driver.process(3);
    EXPECT_TRUE(rig.probe.blocks.back().events.empty());
}

TEST(Driver, SkipsASleepingModuleUntilAnEventOrAMovingInputAndHoldsItsOutput) {
    Rig rig(4);
    std::fill(rig.in.begin(), rig.in.end(), 0.25f);
    rig.probe.base = 5.0f;
    rig.probe.stopStreaming = true;
    rig.probe.sleepAtEnd = true;
    EXPECT_EQ(rig.driver.process(4), 1);
    EXPECT_TRUE(rig.driver.asleep());
    EXPECT_EQ(rig.out, (std::vector<float>{5, 6, 7, 8}));

    // Still input, no event: skipped, the output holds the last sample.
    EXPECT_EQ(rig.driver.process(4), 0);
    EXPECT_EQ(rig.out, (std::vector<float>(4, 8.0f)));
    EXPECT_EQ(rig.probe.blocks.size(), 1u);

    // One input sample that differs from the last sample of the block before wakes it.
    rig.in[2] = std::nextafter(0.25f, 1.0f);
    EXPECT_EQ(rig.driver.process(4), 1);
    std::fill(rig.in.begin(), rig.in.end(), 0.25f);
    EXPECT_EQ(rig.driver.process(4), 0) << "the block before ended on 0.25 too";
    std::fill(rig.in.begin(), rig.in.end(), -0.0f);
    rig.in[0] = 0.25f;
    EXPECT_EQ(rig.driver.process(4), 1) << "-0 differs from +0 in its bits";
    std::fill(rig.in.begin(), rig.in.end(), -0.0f);
    EXPECT_EQ(rig.driver.process(4), 0);
    std::fill(rig.in.begin(), rig.in.end(), 0.0f);
    EXPECT_EQ(rig.driver.process(4), 1) << "+0 after -0 moved";

    rig.driver.addValue(3, 7, mpPayloadOf(1.0f));
    EXPECT_EQ(rig.driver.process(4), 1) << "an event wakes it";
    EXPECT_EQ(rig.probe.blocks.size(), 5u);

    rig.probe.sleepAtEnd = false;
    rig.driver.addValue(0, 7, mpPayloadOf(2.0f));
    rig.driver.process(4);
    EXPECT_FALSE(rig.driver.asleep());
    EXPECT_EQ(rig.driver.process(4), 1) << "awake: every block is processed";
}

TEST(Driver, SamplesANonStreamingModuleLeavesUnrenderedHoldItsLastSample) {
    Rig rig(4);
    rig.probe.base = 1.0f;
    rig.probe.stopStreaming = true;
    rig.driver.process(4); // renders 1 2 3 4, then streams no output
    rig.probe.render = 1;
    rig.probe.base = 9.0f;
    rig.driver.process(4);
    EXPECT_EQ(rig.out, (std::vector<float>{9, 4, 4, 4}))
        << "the first sample rendered, the rest held at the last sample before";
}

// A module with no audio input: while it sleeps, a run with no event only
// holds its outputs, wherever the host puts them now.
TEST(Driver, ASleepingModuleWithoutInputsHoldsUntilAnEventWakesIt) {
    MpDriver driver(64);
    Probe probe(driver);
    std::vector<float> out(4, -1.0f);
    driver.attach(&probe);
    driver.connectOutput(2, out.data());
    probe.base = 1.0f;
    probe.stopStreaming = true;
    probe.sleepAtEnd = true;
    EXPECT_EQ(driver.process(4), 1);
    probe.base = 9.0f;
    EXPECT_EQ(driver.process(4), 0);
    EXPECT_EQ(out, (std::vector<float>(4, 4.0f)));
    EXPECT_EQ(driver.process(3), 0) << "a shorter run holds too";

    // The host moves the output: the held value lands in the new buffer, in
    // runs of every length the fill handles.
    std::vector<float> moved(37, -1.0f);
    driver.connectOutput(2, moved.data());
    for (int32_t frames : {1, 3, 4, 5, 36, 37}) {
        std::fill(moved.begin(), moved.end(), -1.0f);
        EXPECT_EQ(driver.process(frames), 0) << frames;
        EXPECT_EQ(std::count(moved.begin(), moved.end(), 4.0f), frames) << frames;
        EXPECT_EQ(moved[static_cast<size_t>(frames - 1)], 4.0f) << frames;
    }
    EXPECT_EQ(probe.blocks.size(), 1u);

    // Through a scratch block, the held value is copied out to the host's buffer.
    std::vector<float> scratch(4, 0.0f);
    driver.connectOutput(2, out.data(), scratch.data());
    std::fill(out.begin(), out.end(), -1.0f);
    EXPECT_EQ(driver.process(4), 0);
    EXPECT_EQ(out, (std::vector<float>(4, 4.0f)));

    // An event wakes it; awake, every run is processed.
    driver.connectOutput(2, out.data());
    probe.sleepAtEnd = false;
    driver.addValue(0, 7, mpPayloadOf(2.0f));
    EXPECT_EQ(driver.process(4), 1);
    EXPECT_EQ(out, (std::vector<float>{9, 10, 11, 12}));
    EXPECT_EQ(driver.process(4), 1);

    // Asleep again, an input connected now wakes it when it moves.
    probe.sleepAtEnd = true;
    driver.process(4);
    std::vector<float> in(4, 0.5f);
    driver.connectInput(1, in.data());
    driver.process(4);
    in[1] = 0.75f;
    EXPECT_EQ(driver.process(4), 1) << "a moving input wakes it";

    // Under callEveryBlock a sleeping module still gets every block.
    MpDriver every(4, MpDriver::Sleep::callEveryBlock);
    Probe other(every);
    every.attach(&other);
    every.connectOutput(2, out.data());
    other.sleepAtEnd = true;
    EXPECT_EQ(every.process(4), 1);
    EXPECT_EQ(every.process(4), 1);
}

TEST(Driver, CallingEveryBlockLeavesTheBuffersAsTheModuleLeftThem) {
    Rig rig(4, MpDriver::Sleep::callEveryBlock);
    rig.probe.base = 1.0f;
    rig.probe.stopStreaming = true;
    rig.probe.sleepAtEnd = true;
    rig.driver.process(4);
    rig.probe.render = 0;
    EXPECT_EQ(rig.driver.process(4), 1);
    EXPECT_EQ(rig.driver.process(0), 1) << "an empty block is handed over too";
    EXPECT_EQ(rig.probe.blocks.back().frames, 0);
    EXPECT_EQ(rig.out, (std::vector<float>{1, 2, 3, 4}));
}

TEST(Driver, AListOfTheCallersIsHandedOverAsItIs) {
    Rig rig(4, MpDriver::Sleep::callEveryBlock);
    MpTimedEvent events[2] = {};
    events[0].sampleOffset = 9; // past the block, out of order: a probe
    events[0].next = &events[1];
    events[1].sampleOffset = 1;
    EXPECT_EQ(rig.driver.processList(4, events), 1);
    ASSERT_EQ(rig.probe.blocks.size(), 1u);
    ASSERT_EQ(rig.probe.blocks[0].events.size(), 2u);
    EXPECT_EQ(rig.probe.blocks[0].events[0].sampleOffset, 9);
    EXPECT_EQ(rig.probe.blocks[0].events[1].sampleOffset, 1);
}

TEST(Driver, AnEmptyRunDoesNothingWhenSleepIsHonoured) {
    Rig rig(4);
    rig.driver.addInitialUpdate(0);
    EXPECT_EQ(rig.driver.process(0), 0);
    EXPECT_TRUE(rig.probe.blocks.empty());
    EXPECT_FALSE(rig.driver.eventsPending());
}

TEST(Driver, ARefusedPinIsNotDriven) {
    Rig rig(4);
    std::vector<float> other(4, 0.0f);
    EXPECT_EQ(rig.driver.connectOutput(9, other.data()), mpFailed);
    const int before = rig.probe.assignments;
    rig.driver.process(4);
    EXPECT_EQ(rig.probe.assignments, before) << "no buffer handed out again";
    EXPECT_EQ(rig.driver.connectOutput(1, nullptr), mpOk);
    MpDriver unattached(4);
    EXPECT_EQ(unattached.connectInput(1, other.data()), mpFailed);
}

TEST(Driver, HostObjectCountsItsCallsAndAnswersTheBlockSize) {
    MpDriver driver(32);
    void* out = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_EQ(driver.QueryInterface(MP_IID_MODULE_HOST, &out), mpOk);
    EXPECT_EQ(out, static_cast<IMpModuleHost*>(&driver));
    EXPECT_EQ(driver.references, 2);
    driver.offerServices = false;
    EXPECT_EQ(driver.QueryInterface(MP_IID_MODULE_HOST, &out), mpUnsupported);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(driver.QueryInterface(gmpi::MP_IID_UNKNOWN, &out), mpOk);
    EXPECT_EQ(driver.QueryInterface(gmpi::MP_IID_UNKNOWN, nullptr), mpFailed);
    EXPECT_EQ(driver.servicesQueries, 2);
    EXPECT_EQ(driver.Release(), 2);
    EXPECT_EQ(driver.Release(), 1);

    int32_t size = 0;
    driver.serviceResult = mpFailed;
    EXPECT_EQ(driver.queryBlockSize(&size), mpFailed);
    EXPECT_EQ(size, 32);
    EXPECT_EQ(driver.queryBlockSize(nullptr), mpFailed);
    EXPECT_EQ(driver.blockSizeQueries, 2);
    EXPECT_THROW(MpDriver(0), std::invalid_argument);
}

TEST(Driver, AnswersEachBlocksLengthWhenAsked) {
    struct Asker : Probe {
        using Probe::Probe;
        void MP_STDCALL processBlock(int32_t frames, const MpTimedEvent* events) override {
            Probe::processBlock(frames, events);
            host.queryBlockSize(&answered.emplace_back());
        }
        std::vector<int32_t> answered;
    };
    MpDriver driver(4);
    Asker asker(driver);
    std::vector<float> buffer(6, 0.0f);
    driver.attach(&asker);
    driver.connectOutput(2, buffer.data());
    driver.process(6);
    driver.answerBlockLength = true;
    driver.process(6);
    EXPECT_EQ(asker.answered, (std::vector<int32_t>{4, 4, 4, 2}));
}

uint32_t bitsOf(const MpPayload& payload) {
    uint32_t bits = 0;
    std::memcpy(&bits, payload.bytes, 4);
    return bits;
}

TEST(Payload, ANumberBecomesEachDatatypesBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int32_t whole; // as an int, with NaN standing for 7
        bool flag;
    };
    const Case cases[] = {
        {2.5f, 2, true},           {3.5f, 4, true},
        {-2.5f, -2, false},        {-0.4f, 0, false},
        {0.0f, 0, false},          {nan, 7, false},
        {1e10f, 2147483647, true}, {-1e10f, -2147483647 - 1, false},
        {0.001f, 0, true},
    };
    for (const Case& c : cases) {
        const MpPayload whole = mpPayloadFromNumber(mpIntControlData, c.value, 7.0f);
        EXPECT_EQ(whole.size, 4);
        int32_t got = 0;
        std::memcpy(&got, whole.bytes, 4);
        EXPECT_EQ(got, c.whole) << c.value;
        const MpPayload flag = mpPayloadFromNumber(mpBoolControlData, c.value);
        EXPECT_EQ(flag.size, 1);
        EXPECT_EQ(bitsOf(flag), c.flag ? 1u : 0u) << c.value;
        const MpPayload number = mpPayloadFromNumber(mpFloatControlData, c.value);
        EXPECT_EQ(number.size, 4);
        EXPECT_EQ(bitsOf(number), std::bit_cast<uint32_t>(c.value));
    }
    EXPECT_EQ(bitsOf(mpPayloadOf(-0.0f)), 0x80000000u);
    int32_t unset = -1;
    std::memcpy(&unset, mpPayloadFromNumber(mpIntControlData, nan, nan).bytes, 4);
    EXPECT_EQ(unset, 0) << "a NaN with a NaN stand-in";
}

} // namespace

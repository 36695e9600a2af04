// MpTestHost itself: where it puts the queued events, what its inputs play
// and its outputs keep over blocks of any length, and how it reads a posted
// value back. A module's tests believe what it shows, so it is tested here
// against a module that reports exactly what it was given.
#include "MpFactory.h"
#include "MpModule.h"
#include "MpTestHost.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int32_t blockSize = 16;

// Pin 0: an audio input copied to pin 1, an audio output; pin 2: a float
// input whose every value event is noted with the block and offset it came
// in.
class Echo : public MpBase {
public:
    struct Seen {
        int64_t block;
        int32_t offset;
        float value;
        bool operator==(const Seen&) const = default;
    };

    explicit Echo(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        in.registerPin(0, this, nullptr);
        out.registerPin(1, this, nullptr);
        level.registerPin(2, this, static_cast<EventHandler>(&Echo::onLevel));
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Echo::render);
        return mpOk;
    }
    MpAudioInPin in;
    MpAudioOutPin out;
    MpFloatInPin level;
    std::vector<Seen> seen;
    // The host driving the module, to stamp events with its block count.
    const MpTestHost* testHost = nullptr;

private:
    void render(int32_t offset, int32_t count) {
        for (int32_t i = offset; i < offset + count; ++i) {
            out.buffer[i] = in.buffer[i];
        }
    }
    // Handlers run after every event of their group was stored, so the
    // value is read from the event itself.
    void onLevel(const MpTimedEvent* event) {
        float value = 0.0f;
        std::memcpy(&value, event->inlineBytes, sizeof value);
        seen.push_back(
            {testHost == nullptr ? -1 : testHost->blocksProcessed(), event->sampleOffset, value});
    }
};

void PrintTo(const Echo::Seen& seen, std::ostream* out) {
    *out << "{block " << seen.block << ", offset " << seen.offset << ", " << seen.value << "}";
}

class TestHost : public ::testing::Test {
protected:
    void SetUp() override {
        factory.registerModule(u"Echo")->createProcessor = mpCreateModule<Echo>;
        host.create(factory, u"Echo");
        echo = static_cast<Echo*>(&host.module());
        echo->testHost = &host;
    }

    MpFactory factory;
    MpTestHost host{blockSize};
    Echo* echo = nullptr;
};

// Events land in the block holding their sample, at its offset there; those
// of one sample in the order they were queued, whatever was queued between
// them; one at a block's end sample opens the next block.
TEST_F(TestHost, EventsArriveAtTheirSampleInTheOrderGiven) {
    host.audioInput(0);
    host.audioOutput(1);
    host.activate();
    host.initialUpdate(0);
    host.setValue(2, 1.0f, 10);
    host.setValue(2, 5.0f, 3);
    host.setValue(2, 2.0f, 10);
    host.setValue(2, 6.0f, blockSize);
    host.setValue(2, 3.0f, 10);
    host.setValue(2, 7.0f, blockSize + 4);
    host.setValue(2, 8.0f, blockSize + 4);
    host.runBlocks(2);
    const std::vector<Echo::Seen> expected = {
        {0, 3, 5.0f}, {0, 10, 1.0f}, {0, 10, 2.0f}, {0, 10, 3.0f},
        {1, 0, 6.0f}, {1, 4, 7.0f},  {1, 4, 8.0f},
    };
    EXPECT_EQ(echo->seen, expected);
    EXPECT_EQ(echo->level.value, 8.0f);
    EXPECT_THROW(host.setValue(2, 9.0f, host.now() - 1), std::runtime_error)
        << "an event before the next block cannot be placed";
}

// An input plays its signal from the run's first sample on, across blocks of
// any length, then silence; an output keeps exactly the samples of each
// block, a short one included.
TEST_F(TestHost, InputsPlayOnAndOutputsKeepEachBlocksSamples) {
    std::vector<float> signal(2 * blockSize + 5);
    for (size_t i = 0; i < signal.size(); ++i) {
        signal[i] = 1.0f + static_cast<float>(i);
    }
    host.audioInput(0, signal);
    host.audioOutput(1);
    host.activate();
    host.initialUpdate(0);
    const std::vector<int32_t> lengths = {blockSize, 5, blockSize, 1, 0, blockSize};
    for (const int32_t length : lengths) {
        host.processBlock(length);
        ASSERT_EQ(host.output(1).size(), static_cast<size_t>(host.now()))
            << "after a block of " << length;
    }
    EXPECT_EQ(host.blocksProcessed(), static_cast<int64_t>(lengths.size()));
    std::vector<float> expected = signal;
    expected.resize(static_cast<size_t>(host.now()), 0.0f);
    EXPECT_EQ(host.output(1), expected);
}

// Pin 0: an audio input, pin 1: an audio output it leaves silent. Notes the
// input's samples of each part of a block it renders, and the sample just
// past that part while the buffer holds one.
class Peek : public MpBase {
public:
    explicit Peek(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        in.registerPin(0, this, nullptr);
        out.registerPin(1, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Peek::render);
        return mpOk;
    }
    MpAudioInPin in;
    MpAudioOutPin out;
    std::vector<float> given;
    std::vector<float> past;

private:
    void render(int32_t offset, int32_t count) {
        given.insert(given.end(), in.buffer + offset, in.buffer + offset + count);
        if (offset + count < blockSize) {
            past.push_back(in.buffer[offset + count]);
        }
    }
};

// Each block hands the module exactly the input's samples of that block, and
// nothing of the blocks after it: past the end of a short block the buffer
// does not already hold the signal's next sample, where a module that reads
// beyond its block would find the right value by chance.
TEST(TestHostInput, EachBlockGetsItsSamplesAndNothingAhead) {
    MpFactory factory;
    factory.registerModule(u"Peek")->createProcessor = mpCreateModule<Peek>;
    MpTestHost host{blockSize};
    host.create(factory, u"Peek");
    auto& peek = static_cast<Peek&>(host.module());
    std::vector<float> signal(5 * blockSize);
    for (size_t i = 0; i < signal.size(); ++i) {
        signal[i] = 1.0f + static_cast<float>(i);
    }
    host.audioInput(0, signal);
    host.audioOutput(1);
    host.activate();
    host.initialUpdate(0);
    for (const int32_t length : {blockSize, blockSize, 5, blockSize, blockSize - 1, 1}) {
        SCOPED_TRACE("a block of " + std::to_string(length) + " from sample " +
                     std::to_string(host.now()));
        const auto start = static_cast<size_t>(host.now());
        peek.given.clear();
        peek.past.clear();
        host.processBlock(length);
        const std::vector<float> expected(signal.begin() + static_cast<std::ptrdiff_t>(start),
                                          signal.begin() + static_cast<std::ptrdiff_t>(start) +
                                              length);
        EXPECT_EQ(peek.given, expected);
        if (length < blockSize) {
            ASSERT_EQ(peek.past.size(), 1u);
            EXPECT_NE(peek.past[0], signal[start + static_cast<size_t>(length)]);
        }
    }
}

// A posted value reads back only as a type of exactly its byte count.
TEST(TestHostCall, ValuesReadBackOnlyAsTheirOwnWidth) {
    MpHostCall call;
    call.kind = MpHostCall::PinValue;
    call.size = 1;
    call.bytes = {1, 0xAA, 0xBB, 0xCC, 0, 0, 0, 0};
    EXPECT_EQ(call.as<bool>(), true);
    EXPECT_THROW(call.as<int32_t>(), std::runtime_error);
    EXPECT_THROW(call.as<float>(), std::runtime_error);

    call.size = 4;
    call.bytes = {0, 0, 0x80, 0x3F, 0, 0, 0, 0};
    EXPECT_EQ(call.as<float>(), 1.0f);
    EXPECT_THROW(call.as<bool>(), std::runtime_error);

    call.size = 8;
    EXPECT_THROW(call.as<int32_t>(), std::runtime_error);
    EXPECT_EQ(call.as<double>(), std::bit_cast<double>(uint64_t{0x3F800000}));

    call.kind = MpHostCall::PinStreaming;
    call.size = 4;
    EXPECT_THROW(call.as<float>(), std::runtime_error) << "not a posted value";
}

} // namespace

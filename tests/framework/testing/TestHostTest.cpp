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
// A call is stamped with the block it was made in and the run's sample
// (that block's first sample + the position the module gave); one made
// between blocks belongs to the next block.
TEST_F(TestHost, CallsCarryTheirBlockAndSample) {
    host.audioInput(0, {});
    host.audioOutput(1);
    host.activate();
    host.runBlocks(2);
    host.clearCalls();
    const float value = 0.25f;
    host.postPinValue(5, 1, sizeof value, &value);
    host.requestSleep();
    ASSERT_EQ(host.calls().size(), 2u);
    EXPECT_EQ(host.calls()[0].block, 2);
    EXPECT_EQ(host.calls()[0].sample, 2 * blockSize + 5);
    EXPECT_EQ(host.calls()[1].block, 2);
    EXPECT_EQ(host.calls()[1].sample, 2 * blockSize);
}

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

// Pin 0: an audio input, pin 1: an audio output. Notes every stream status
// the input gets (block, offset, kind, flag) and the stretches it renders; it
// streams its output while the input moves and so sleeps while it holds.
class Follower : public MpBase {
public:
    struct Status {
        int64_t block;
        int32_t offset;
        int32_t kind;
        bool moving;
        bool operator==(const Status&) const = default;
    };
    struct Stretch {
        int64_t block;
        int32_t offset;
        int32_t count;
        bool operator==(const Stretch&) const = default;
    };

    explicit Follower(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        in.registerPin(0, this, static_cast<EventHandler>(&Follower::onStatus));
        out.registerPin(1, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Follower::render);
        return mpOk;
    }
    void pinsUpdated() override {
        if (in.statusChanged) {
            out.setStreaming(in.isStreaming());
        }
    }
    MpAudioInPin in;
    MpAudioOutPin out;
    std::vector<Status> statuses;
    std::vector<Stretch> stretches;
    const MpTestHost* testHost = nullptr;

private:
    void render(int32_t offset, int32_t count) {
        if (count > 0) {
            stretches.push_back({testHost->blocksProcessed(), offset, count});
        }
        for (int32_t i = offset; i < offset + count; ++i) {
            out.buffer[i] = in.buffer[i];
        }
    }
    void onStatus(const MpTimedEvent* event) {
        int32_t flag = -1;
        std::memcpy(&flag, event->inlineBytes, sizeof flag);
        EXPECT_EQ(event->byteCount, 4);
        statuses.push_back(
            {testHost->blocksProcessed(), event->sampleOffset, event->kind, flag != 0});
    }
};

void PrintTo(const Follower::Status& status, std::ostream* out) {
    *out << "{block " << status.block << ", offset " << status.offset << ", kind " << status.kind
         << (status.moving ? ", moving}" : ", holding}");
}

void PrintTo(const Follower::Stretch& stretch, std::ostream* out) {
    *out << "{block " << stretch.block << ", " << stretch.offset << " +" << stretch.count << "}";
}

class TestHostStatus : public ::testing::Test {
protected:
    void SetUp() override {
        factory.registerModule(u"Follower")->createProcessor = mpCreateModule<Follower>;
        host.create(factory, u"Follower");
        follower = static_cast<Follower*>(&host.module());
        follower->testHost = &host;
    }
    // A still input (every sample 0.5) and the module started on it.
    void startStill(int64_t samples) {
        host.audioInput(0, std::vector<float>(static_cast<size_t>(samples), 0.5f));
        host.audioOutput(1);
        host.activate();
        host.initialUpdate(0);
    }

    MpFactory factory;
    MpTestHost host{blockSize};
    Follower* follower = nullptr;
};

// A status asked for reaches the input at its sample, with its flag, as an
// evStreamStatusA; on a still input nothing else comes after the first
// block's own status. One asked for at a block's end sample opens the next.
TEST_F(TestHostStatus, AskedForStatusArrivesAtItsSampleWithItsFlag) {
    startStill(8 * blockSize);
    host.setStreaming(0, true, blockSize + 5);
    host.setStreaming(0, false, 2 * blockSize + 9);
    host.setStreaming(0, true, 4 * blockSize);
    host.runBlocks(6);
    const std::vector<Follower::Status> expected = {
        {0, 0, evStreamStatusB, false},
        {1, 5, evStreamStatusA, true},
        {2, 9, evStreamStatusA, false},
        {4, 0, evStreamStatusA, true},
    };
    EXPECT_EQ(follower->statuses, expected);
    EXPECT_THROW(host.setStreaming(1, true, host.now()), std::runtime_error) << "an output";
    EXPECT_THROW(host.setStreaming(7, true, host.now()), std::runtime_error) << "no such pin";
    EXPECT_THROW(host.setStreaming(0, true, host.now() - 1), std::runtime_error)
        << "before the next block";
}

// A module asleep on its still input wakes on a status asked for: it renders
// from that sample on, and not before it.
TEST_F(TestHostStatus, SleepingModuleWakesOnAnAskedForStatus) {
    startStill(8 * blockSize);
    host.runBlocks(3);
    ASSERT_GT(host.sleepRequests, 0) << "the module sleeps on its still input";
    follower->stretches.clear();
    host.setStreaming(0, true, 3 * blockSize + 6);
    host.runBlocks(2);
    const std::vector<Follower::Stretch> expected = {
        {3, 6, blockSize - 6},
        {4, 0, blockSize},
    };
    EXPECT_EQ(follower->stretches, expected);
    EXPECT_EQ(host.lastStreaming(1), true);
}

// At one sample the status derived from the samples comes first and the one
// asked for last, so the module is left in the state the test asked for.
TEST_F(TestHostStatus, AskedForStatusComesAfterTheHostsOwnAtTheSameSample) {
    // 0, then 1 from sample 19 (block 1, offset 3) on: the host says the
    // input moves at offset 3 and holds from offset 4.
    std::vector<float> signal(4 * blockSize, 0.0f);
    std::fill(signal.begin() + blockSize + 3, signal.end(), 1.0f);
    host.audioInput(0, signal);
    host.audioOutput(1);
    host.activate();
    host.initialUpdate(0);
    host.setStreaming(0, true, blockSize + 4);
    host.runBlocks(3);
    const std::vector<Follower::Status> expected = {
        {0, 0, evStreamStatusB, false},
        {1, 3, evStreamStatusA, true},
        {1, 4, evStreamStatusA, false},
        {1, 4, evStreamStatusA, true},
    };
    EXPECT_EQ(follower->statuses, expected);
    EXPECT_TRUE(follower->in.isStreaming()) << "the state asked for lasts";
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

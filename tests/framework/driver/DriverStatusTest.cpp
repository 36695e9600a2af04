// The driver's stream status on audio inputs, the waking it brings, and the
// sample rate it offers.
#include "IMpAudioHost.h"
#include "MpDriver.h"
#include "MpResult.h"

#include "BareModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records the stream status it gets, as "kind@offset:flag" (A or B), per
// block; streams no output and asks to sleep at the end of every block when
// told to.
class StatusProbe : public BareModule {
public:
    explicit StatusProbe(IMpModuleHost& host) : BareModule(host) {}
    // The frame count is ignored; only the order and content of the events are recorded.
    void MP_STDCALL processBlock(int32_t, const MpTimedEvent* events) override {
        std::string seen;
        int32_t lastOffset = 0;
        for (const MpTimedEvent* e = events; e != nullptr; e = e->next) {
            // Checks that offsets never decrease along the list; equal offsets pass.
            EXPECT_GE(e->sampleOffset, lastOffset) << "in offset order";
            lastOffset = e->sampleOffset;
            if (e->kind == evStreamStatusA || e->kind == evStreamStatusB) {
                // Starts at -1, so a status that was never copied would show up as -1 in the
                // string.
                int32_t flag = -1;
                // Status events carry their 4-byte flag inline and nothing in extraData.
                EXPECT_EQ(e->byteCount, 4);
                EXPECT_EQ(e->extraData, nullptr);
                std::memcpy(&flag, e->inlineBytes, 4);
                seen += std::string(e->kind == evStreamStatusA ? "A" : "B") + "@" +
                        std::to_string(e->sampleOffset) + ":" + std::to_string(flag) + " ";
            } else {
                // Any other event is written as pin and offset, for example "pin7@3 ", so the
                // tests can see where it falls among the status entries.
                seen +=
                    "pin" + std::to_string(e->pinId) + "@" + std::to_string(e->sampleOffset) + " ";
            }
        }
        blocks.push_back(seen);
        // Sleep is requested only after the block is recorded, so the block that asks for it still
        // appears in blocks.
        if (sleepAtEnd) {
            host.requestSleep();
        }
    }

    std::vector<std::string> blocks;
    bool sleepAtEnd = false;
};

struct StatusRig {
    // Block size 4 with the input on pin 0 and the output on pin 1. probe is declared after
    // driver, so the driver already exists when the probe takes it as its host.
    explicit StatusRig(MpDriver::Sleep sleep = MpDriver::Sleep::callEveryBlock)
        : driver(4, sleep), probe(driver) {
        driver.attach(&probe);
        driver.connectInput(0, in.data());
        driver.connectOutput(1, out.data());
    }
    // Runs one block of the given samples; returns what the module saw, or
    // "skipped".
    std::string block(std::vector<float> samples) {
        // Samples are copied to the start of the input buffer, overwriting what the previous block
        // left there.
        std::copy(samples.begin(), samples.end(), in.begin());
        const size_t before = probe.blocks.size();
        driver.process(4);
        // A block the driver did not hand to the module leaves blocks unchanged, and that is
        // reported as "skipped".
        return probe.blocks.size() == before ? "skipped" : probe.blocks.back();
    }
    MpDriver driver;
    StatusProbe probe;
    std::vector<float> in = std::vector<float>(4, 0.0f);
    std::vector<float> out = std::vector<float>(4, 0.0f);
};

TEST(DriverStatus, SentWhereTheInputStartsAndStopsMoving) {
    struct Row {
        const char* name;
        std::vector<std::vector<float>> blocks;
        std::vector<std::string> expected;
    };
    // Each status compares a sample with the one before it, across block boundaries too. For
    // {1,2,3,3}, the status at offset 0 is 1 because the input is moving from the start. Offset 3
    // repeats 3, giving A@3:0. With {2,2,2,5} the block ends while still moving, so the next block
    // of 5s opens with A@0:0. The last row compares bits, so -0 after +0 counts as movement.
    const Row rows[] = {
        {"still from the start", {{2, 2, 2, 2}, {2, 2, 2, 2}}, {"B@0:0 ", ""}},
        {"moving from the start", {{1, 2, 3, 4}, {5, 6, 7, 8}}, {"B@0:1 ", ""}},
        {"moves, then holds to the end", {{1, 2, 3, 3}}, {"B@0:1 A@3:0 "}},
        {"a step: moves at the step, holds after it",
         {{2, 2, 2, 2}, {2, 2, 5, 5}},
         {"B@0:0 ", "A@2:1 A@3:0 "}},
        {"a step at the block's first sample",
         {{2, 2, 2, 2}, {5, 5, 5, 5}},
         {"B@0:0 ", "A@0:1 A@1:0 "}},
        {"a step at the block's last sample stays moving",
         {{2, 2, 2, 2}, {2, 2, 2, 5}, {5, 5, 5, 5}},
         {"B@0:0 ", "A@3:1 ", "A@0:0 "}},
        {"a moving block, then one equal to its end",
         {{1, 2, 3, 4}, {4, 4, 4, 4}},
         {"B@0:1 ", "A@0:0 "}},
        {"-0 after +0 moves", {{0, 0, 0, 0}, {0, -0.0f, -0.0f, -0.0f}}, {"B@0:0 ", "A@1:1 A@2:0 "}},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh rig, so no earlier sample or status carries into it.
        StatusRig rig;
        std::vector<std::string> seen;
        for (const auto& samples : row.blocks) {
            seen.push_back(rig.block(samples));
        }
        EXPECT_EQ(seen, row.expected) << row.name;
    }
}

TEST(DriverStatus, MergedIntoTheBlocksEventsByOffset) {
    StatusRig rig;
    rig.block({2, 2, 2, 2});
    rig.driver.addValue(0, 7, mpPayloadOf(1.0f));
    rig.driver.addValue(3, 7, mpPayloadOf(2.0f));
    // The step sits at offset 1 and holds from 2, so it is merged between the values queued at
    // offsets 0 and 3.
    EXPECT_EQ(rig.block({2, 5, 5, 5}), "pin7@0 A@1:1 A@2:0 pin7@3 ");
    rig.driver.addValue(2, 7, mpPayloadOf(1.0f));
    // The status at offset 2 and the value at offset 2 share an offset, and the status comes
    // first.
    EXPECT_EQ(rig.block({5, 5, 6, 6}), "A@2:1 pin7@2 A@3:0 ") << "a status first within its offset";

    MpTimedEvent own{};
    own.sampleOffset = 1;
    own.kind = evPinValue;
    own.pinId = 8;
    rig.in = {6, 7, 7, 7};
    // The status events are merged around the caller's single event at offset 1.
    rig.driver.processList(4, &own);
    EXPECT_EQ(rig.probe.blocks.back(), "A@1:1 pin8@1 A@2:0 ") << "a caller's own list";
    // The merge must not link into the caller's event, so own.next stays null.
    EXPECT_EQ(own.next, nullptr) << "the caller's list is left alone";
}

TEST(DriverStatus, AnInputThatStartsMovingWakesASleepingModule) {
    StatusRig rig(MpDriver::Sleep::skipAndHold);
    rig.probe.sleepAtEnd = true;
    EXPECT_EQ(rig.block({3, 3, 3, 3}), "B@0:0 ");
    EXPECT_EQ(rig.block({3, 3, 3, 3}), "skipped");
    EXPECT_EQ(rig.block({3, 3, 4, 4}), "A@2:1 A@3:0 ") << "woken by the step";
    EXPECT_EQ(rig.block({4, 4, 4, 4}), "skipped");
    // Three statuses in all were sent: B@0:0, then A@2:1 and A@3:0. The skipped blocks sent none.
    EXPECT_EQ(rig.driver.statusEvents, 3);
}

TEST(DriverStatus, NoStatusWhenTurnedOff) {
    StatusRig rig;
    rig.driver.sendStreamStatus = false;
    // With status turned off, even a moving input produces no events at all.
    EXPECT_EQ(rig.block({1, 2, 3, 3}), "");
    EXPECT_EQ(rig.block({5, 5, 5, 5}), "");
}

TEST(DriverStatus, AModuleAttachedAfterwardsWithoutInputsGetsNone) {
    StatusRig rig;
    EXPECT_EQ(rig.block({1, 2, 3, 3}), "B@0:1 A@3:0 ");
    // The new probe has only an output connected, so no input status reaches it.
    StatusProbe other(rig.driver);
    rig.driver.attach(&other);
    rig.driver.connectOutput(1, rig.out.data());
    rig.driver.process(4);
    ASSERT_EQ(other.blocks.size(), 1u);
    EXPECT_EQ(other.blocks[0], "") << "no status left over from the module before";
}

TEST(DriverRate, OffersTheRateOnItsOwnInterface) {
    MpDriver driver(16);
    driver.sampleRate = 44100.0;
    void* out = nullptr;
    ASSERT_EQ(driver.QueryInterface(MP_IID_AUDIO_HOST, &out), mpOk);
    auto* audio = static_cast<IMpAudioHost*>(out);
    // The query has raised the driver's count of references to 2.
    EXPECT_EQ(driver.references, 2);
    double rate = 0.0;
    EXPECT_EQ(audio->querySampleRate(&rate), mpOk);
    EXPECT_EQ(rate, 44100.0);
    // A null pointer is refused, yet it still counts toward rateQueries, which therefore reaches
    // 2.
    EXPECT_EQ(audio->querySampleRate(nullptr), mpFailed);
    EXPECT_EQ(driver.rateQueries, 2);
    void* again = nullptr;
    EXPECT_EQ(audio->QueryInterface(gmpi::MP_IID_UNKNOWN, &again), mpOk);
    EXPECT_EQ(again, out);
    EXPECT_EQ(audio->QueryInterface(MP_IID_MODULE_HOST, &again), mpUnsupported);
    EXPECT_EQ(again, nullptr);
    // Releases made through this interface are counted in rateReleases, not in releaseCalls.
    EXPECT_EQ(audio->Release(), 2);
    EXPECT_EQ(audio->Release(), 1);
    EXPECT_EQ(driver.releaseCalls, 0) << "IMpModuleHost's releases are counted apart";
    EXPECT_EQ(driver.rateReleases, 2);

    driver.offerSampleRate = false;
    // out is set to a non-null value first, so the next check shows the refusal writes nullptr
    // back.
    out = &driver;
    EXPECT_EQ(driver.QueryInterface(MP_IID_AUDIO_HOST, &out), mpUnsupported);
    EXPECT_EQ(out, nullptr);
}

} // namespace

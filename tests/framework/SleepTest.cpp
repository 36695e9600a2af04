// The sleep rule: one more host block after outputs stop streaming, then a
// sleep request at the end of a full block.
#include "MpResult.h"
#include "RecordedCalls.h"
#include "TraceModule.h"

#include <gtest/gtest.h>

namespace {

using namespace fwtest;

// The module is activated but not yet streaming. host.blockSize, set from the 64 here, is the
// length of the countdown and the size of a full block.
class Sleep : public ::testing::Test {
protected:
    void SetUp() override {
        module = new TraceModule(&host, trace);
        module->AddRef();
        module->activate();
    }
    void TearDown() override { module->Release(); }

    // The trace is cleared first, so the result shows one block only; with no events the block
    // just renders or sleeps.
    Trace block(int32_t length, EventList events = {}) {
        trace.clear();
        module->processBlock(length, events.head());
        return trace;
    }
    static EventList value(int32_t offset) {
        return std::move(EventList().add(offset, evPinValue));
    }
    static EventList initial(int32_t offset) {
        return std::move(EventList().add(offset, evInitialUpdate));
    }
    // A zero-length block carrying an initial update starts the output streaming without rendering
    // anything.
    void startStreaming() { block(0, initial(0)); }

    Trace trace;
    TraceHost host{trace, 64};
    TraceModule* module = nullptr;
};

// A module that was activated but never streamed renders nothing. On each full block it makes one
// block-size query and one sleep request.
TEST_F(Sleep, ActivatedModuleStartsSpent) {
    host.recordBlockSizeQueries = true;
    for (int i = 0; i < 2; ++i) {
        host.clearCalls();
        EXPECT_EQ(block(64), Trace{"requestSleep"});
        EXPECT_EQ(host.calls(), (std::vector<MpHostCall>{blockSizeCall, sleepCall}))
            << "one query and one request per full block";
    }
    EXPECT_EQ(module->rendered, 0);
}

// A stop at offset 0 restarts the 64-sample countdown, and the whole block uses it up. The sleep
// request therefore comes at the end of this same block, and the next block only sleeps.
TEST_F(Sleep, StopAtBlockStartRendersOneBlockThenSleeps) {
    startStreaming();
    EXPECT_EQ(block(64, value(0)),
              (Trace{"before(0)", "dispatch(0)", "pinsUpdated", "postPinStreaming(0,1,0)",
                     "after(0)", "render(0,64)", "requestSleep"}));
    EXPECT_EQ(block(64), Trace{"requestSleep"});
}

// A stop at 10 leaves 64 - 54 = 10 samples of countdown for the next block. That block renders 0
// to 10 and then asks for sleep, and the block after it asks again.
TEST_F(Sleep, StopInsideBlockCarriesIntoTheNextBlock) {
    startStreaming();
    EXPECT_EQ(block(64, value(10)),
              (Trace{"render(0,10)", "before(0)", "dispatch(0)", "pinsUpdated",
                     "postPinStreaming(10,1,0)", "after(0)", "render(10,54)"}));
    EXPECT_EQ(block(64), (Trace{"render(0,10)", "requestSleep"}));
    EXPECT_EQ(block(64), Trace{"requestSleep"});
    EXPECT_EQ(host.sleepRequests, 2);
}

// After the first stop, 10 samples are left. The new stop at 5 restarts the count at 64, so this
// block renders 59 and the next renders the last 5.
TEST_F(Sleep, SecondStopRestartsTheCountdown) {
    startStreaming();
    block(64, value(10));
    // 10 samples of countdown left; a new value at 5 restarts it at 64 from there.
    EXPECT_EQ(block(64, value(5)), (Trace{"render(0,5)", "before(0)", "dispatch(0)", "pinsUpdated",
                                          "postPinStreaming(5,1,0)", "after(0)", "render(5,59)"}));
    EXPECT_EQ(block(64), (Trace{"render(0,5)", "requestSleep"}));
    EXPECT_EQ(module->streaming(), 0) << "a not-streaming report on a stopped output";
}

// Of the 10 samples left, 4 are rendered before the initial update at 4, so the countdown stays at
// 6. Rendering then goes on without counting down.
TEST_F(Sleep, StreamingDuringCountdownRendersDirectly) {
    startStreaming();
    block(64, value(10));
    EXPECT_EQ(block(64, initial(4)),
              (Trace{"render(0,4)", "initial(1)", "postPinStreaming(4,1,1)", "render(4,60)"}));
    EXPECT_FALSE(module->activeIsPreSleep());
    EXPECT_EQ(module->countdown(), 6) << "the rest of the countdown is left as it was";
    EXPECT_EQ(block(64), Trace{"render(0,64)"});
}

// Restarting at offset 0 of a 16-sample block leaves 48. Two 32-sample blocks render 32 and then
// 16. A further short block renders nothing and does not ask for sleep, because only a full block
// of 64 does.
TEST_F(Sleep, ShortBlocksUseTheCountdownButNeverSleep) {
    startStreaming();
    block(64, value(0));
    EXPECT_EQ(block(64), Trace{"requestSleep"});
    // Restart, then feed short blocks: the countdown is used up, no sleep request.
    block(16, value(0));
    EXPECT_EQ(module->countdown(), 48);
    EXPECT_EQ(block(32), Trace{"render(0,32)"});
    EXPECT_EQ(block(32), Trace{"render(0,16)"});
    EXPECT_EQ(block(32), Trace{});
    EXPECT_EQ(block(64), Trace{"requestSleep"});
}

// The two unknown-kind events cut the block into three stretches, and each stretch queries the
// block size. The single sleep request comes at the end of the block.
TEST_F(Sleep, SpentModuleAsksOnlyAtTheBlockEnd) {
    host.recordBlockSizeQueries = true;
    EventList events;
    events.add(10, 99).add(20, 99);
    trace.clear();
    host.clearCalls();
    module->processBlock(64, events.head());
    EXPECT_EQ(trace, Trace{"requestSleep"});
    const std::vector<MpHostCall> expected = {blockSizeCall, blockSizeCall, blockSizeCall,
                                              sleepCall};
    EXPECT_EQ(host.calls(), expected) << "one query per stretch, one request at the end";
}

// A second initial update does not raise the count above 1, and a second stop does not take it
// below 0. The stop at 0 of a 64-sample block restarts the countdown and uses all of it.
TEST_F(Sleep, StreamingIsCountedOnce) {
    startStreaming();
    block(0, initial(0));
    EXPECT_EQ(module->streaming(), 1);
    block(64, value(0));
    EXPECT_EQ(module->streaming(), 0);
    block(64, value(0));
    EXPECT_EQ(module->streaming(), 0) << "never negative";
    EXPECT_TRUE(module->activeIsPreSleep());
    EXPECT_EQ(module->countdown(), 0) << "the second block used up the restarted countdown";
}

// While the module is rendering, the new routine replaces both routines. Once a stop at 32 has
// started the countdown, the 32 samples left are rendered with whichever routine is set last.
TEST_F(Sleep, SetBlockRoutineKeepsTheState) {
    startStreaming();
    module->setBlockRoutine(&TraceModule::otherRender);
    EXPECT_EQ(block(64), Trace{"other(0,64)"}) << "Rendering: both routines replaced";

    module->setBlockRoutine(&TraceModule::render);
    block(64, value(32));
    module->setBlockRoutine(&TraceModule::otherRender);
    EXPECT_TRUE(module->activeIsPreSleep());
    EXPECT_EQ(block(64), (Trace{"other(0,32)", "requestSleep"}))
        << "Countdown: the rest is rendered with the new routine";
}

// For each non-positive host block size, the module is restarted and then stopped at 0. The
// countdown ends at 0, the full block is not rendered and no sleep is requested. The size is put
// back to 64 for the next pass.
TEST_F(Sleep, NonPositiveHostBlockSizeRendersNothing) {
    for (int32_t size : {0, -1, -64}) {
        startStreaming();
        host.blockSize = size;
        Trace t = block(64, value(0));
        EXPECT_EQ(module->countdown(), 0) << size;
        EXPECT_EQ(std::count(t.begin(), t.end(), "render(0,64)"), 0) << size;
        EXPECT_EQ(std::count(t.begin(), t.end(), "requestSleep"), 0) << size;
        host.blockSize = 64;
    }
}

// With every host service call answering mpFailed, the module renders and sleeps exactly as when
// the host answers mpOk.
TEST_F(Sleep, HostResultsChangeNothing) {
    host.serviceResult = mpFailed;
    startStreaming();
    EXPECT_EQ(block(64, value(10)).back(), "render(10,54)");
    EXPECT_EQ(block(64), (Trace{"render(0,10)", "requestSleep"}));
}

} // namespace

// Block splitting, event grouping and the pass order of processBlock.
#include "MpResult.h"
#include "TraceModule.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace fwtest;

// One event of a table row; pinId defaults to 0, the input pin.
struct Ev {
    int32_t offset;
    int32_t kind;
    int32_t pinId = 0;
};

// One case: the block length, the events in list order and the trace the block must leave.
struct Row {
    const char* name;
    int32_t length;
    std::vector<Ev> events;
    Trace expected;
};

// A module that streams (Rendering), so every stretch goes to its routine.
class Streaming : public ::testing::Test {
protected:
    // Activation alone does not render. The initial update in a zero-length block starts the
    // output streaming. Turning off stopStreamingOnUpdate keeps the value events below from
    // stopping the stream, so every stretch reaches the render routine.
    void SetUp() override {
        module = new TraceModule(&host, trace);
        module->AddRef();
        module->activate();
        EventList init;
        init.add(0, evInitialUpdate);
        module->processBlock(0, init.head());
        module->stopStreamingOnUpdate = false;
        trace.clear();
    }
    void TearDown() override { module->Release(); }

    // Every event carries the value 1.0, and the trace is cleared first, so the result holds this
    // block alone.
    Trace run(int32_t length, const std::vector<Ev>& events) {
        EventList list;
        for (const Ev& e : events) {
            list.add(e.offset, e.kind, e.pinId, 1.0f);
        }
        trace.clear();
        module->processBlock(length, list.head());
        return trace;
    }

    Trace trace;
    TraceHost host{trace};
    TraceModule* module = nullptr;
};

// The rows show the group rules. A block is cut at each distinct offset, and each group runs three
// passes over its events: before, dispatch, then after. pinsUpdated comes between dispatch and
// after when anything changed. Offsets are clamped into 0 to the block length, and a negative
// length counts as 0. An event at the block's end is dropped unless the length is 0. For example,
// values at 10 and 20 in 64 samples render 0 to 10, 10 to 20 and 20 to 64.
TEST_F(Streaming, SplitsBlocksAtEventGroups) {
    const Row rows[] = {
        {"no events", 64, {}, {"render(0,64)"}},
        {"empty block", 0, {}, {"render(0,0)"}},
        {"value at 10",
         64,
         {{10, evPinValue}},
         {"render(0,10)", "before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(10,54)"}},
        {"value at 0",
         64,
         {{0, evPinValue}},
         {"before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(0,64)"}},
        {"two values in one group, passes in list order",
         64,
         {{10, evPinValue, 1}, {10, evPinValue, 0}},
         {"render(0,10)", "before(1)", "before(0)", "dispatch(1)", "dispatch(0)", "pinsUpdated",
          "after(1)", "after(0)", "render(10,54)"}},
        {"two groups",
         64,
         {{10, evPinValue}, {20, evPinValue}},
         {"render(0,10)", "before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(10,10)",
          "before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(20,44)"}},
        {"event at the block end is not handled",
         64,
         {{10, evPinValue}, {64, evPinValue}},
         {"render(0,10)", "before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(10,54)"}},
        {"events at 0 in an empty block are handled",
         0,
         {{0, evPinValue}},
         {"before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(0,0)"}},
        {"value for an unknown pin still counts as a change",
         64,
         {{10, evPinValue, 7}},
         {"render(0,10)", "pinsUpdated", "render(10,54)"}},
        {"pin message is routed but changes nothing",
         64,
         {{10, evPinMessage}},
         {"render(0,10)", "before(0)", "dispatch(0)", "after(0)", "render(10,54)"}},
        {"stream status events count as changes",
         64,
         {{10, evStreamStatusA}, {10, evStreamStatusB}},
         {"render(0,10)", "before(0)", "before(0)", "dispatch(0)", "dispatch(0)", "pinsUpdated",
          "after(0)", "after(0)", "render(10,54)"}},
        {"initial update reaches output pins only",
         64,
         {{10, evInitialUpdate}},
         {"render(0,10)", "initial(1)", "postPinStreaming(10,1,1)", "render(10,54)"}},
        {"initial update runs in the dispatch pass",
         64,
         {{10, evInitialUpdate}, {10, evPinValue}},
         {"render(0,10)", "before(0)", "initial(1)", "postPinStreaming(10,1,1)", "dispatch(0)",
          "pinsUpdated", "after(0)", "render(10,54)"}},
        {"unknown kinds only split the block",
         64,
         {{10, 99}, {30, 105}},
         {"render(0,10)", "render(10,20)", "render(30,34)"}},
        // Lists that break the host's promise stay inside the block.
        {"negative length counts as 0", -5, {}, {"render(0,0)"}},
        {"negative length with an event",
         -5,
         {{3, evPinValue}},
         {"before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(0,0)"}},
        {"negative offset is taken as 0",
         64,
         {{-5, evPinValue}},
         {"before(0)", "dispatch(0)", "pinsUpdated", "after(0)", "render(0,64)"}},
        {"offset past the block is taken as the block end",
         64,
         {{100, evPinValue}},
         {"render(0,64)"}},
        {"extreme offsets", 64, {{INT_MIN, 99}, {INT_MAX, evPinValue}}, {"render(0,64)"}},
        {"an earlier offset after a later one joins the current group",
         64,
         {{20, evPinValue}, {10, evPinMessage}},
         {"render(0,20)", "before(0)", "before(0)", "dispatch(0)", "dispatch(0)", "pinsUpdated",
          "after(0)", "after(0)", "render(20,44)"}},
    };
    // Each row runs as its own block on the same module, so the module state from SetUp is shared
    // across rows.
    for (const Row& row : rows) {
        EXPECT_EQ(run(row.length, row.events), row.expected) << row.name;
    }
}

// Only the last group's offset, 37, is kept. It stays through a block with no events, and an
// offset of -5 sets it to 0 because of the clamp.
TEST_F(Streaming, BlockPositionIsTheGroupOffset) {
    EventList list;
    list.add(10, evPinValue).add(37, evPinMessage);
    module->processBlock(64, list.head());
    EXPECT_EQ(module->position(), 37) << "kept across the end of the block";
    EventList none;
    module->processBlock(64, none.head());
    EXPECT_EQ(module->position(), 37);
    EventList early;
    early.add(-5, evPinValue);
    module->processBlock(64, early.head());
    EXPECT_EQ(module->position(), 0) << "an offset below 0 is taken as 0";
}

// The override replaces the routine inside the group at 10. The stretch before the group still
// uses render, and the stretch after it uses otherRender. The trace has no pinsUpdated entry
// because this override does not record one.
TEST_F(Streaming, RoutineSwappedInAGroupRendersFromTheNextStretch) {
    struct Swapper : TraceModule {
        using TraceModule::TraceModule;
        void pinsUpdated() override { setBlockRoutine(&TraceModule::otherRender); }
    };
    Trace local;
    TraceHost localHost(local);
    auto* swapper = new Swapper(&localHost, local);
    swapper->AddRef();
    swapper->activate();
    EventList init;
    init.add(0, evInitialUpdate);
    // A zero-length block with an initial update starts the stream before the traced block.
    swapper->processBlock(0, init.head());
    local.clear();
    EventList list;
    list.add(10, evPinValue);
    swapper->processBlock(64, list.head());
    const Trace expected = {"render(0,10)", "before(0)", "dispatch(0)", "after(0)", "other(10,54)"};
    EXPECT_EQ(local, expected);
    swapper->Release();
}

} // namespace

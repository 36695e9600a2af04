// The LV2 checks' port buffers: a block as large as the buffer's capacity
// fits at every placement, whether the capacity and its margins end just
// before a page boundary or just after one, and filling it damages no guard.
#include "lv2/PortBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using mpvalidate::Lv2Placement;
using mpvalidate::Lv2PortBuffer;

TEST(Lv2PortBuffer, EveryCapacityHoldsItsLargestBlockAtEveryPlacement) {
    for (const int32_t capacity : {1, 64, 511, 512, 513, 768, 3584, 3700, 3840, 3841, 4096}) {
        Lv2PortBuffer buffer("port `out`", capacity);
        for (const Lv2Placement placement :
             {Lv2Placement::AgainstEnd, Lv2Placement::AgainstStart, Lv2Placement::Padded}) {
            float* start = buffer.place(capacity, placement);
            ASSERT_EQ(buffer.frames(), capacity) << "capacity " << capacity;
            std::fill(start, start + buffer.frames(), 0.25f);
            EXPECT_EQ(buffer.damage(), std::nullopt) << "capacity " << capacity;
        }
    }
}

// A block larger than the room is cut to what the room holds: writing the
// frames it says never reaches a guard page.
TEST(Lv2PortBuffer, ABlockLargerThanTheRoomIsCutToIt) {
    Lv2PortBuffer buffer("port `out`", 64);
    for (const Lv2Placement placement :
         {Lv2Placement::AgainstEnd, Lv2Placement::AgainstStart, Lv2Placement::Padded}) {
        float* start = buffer.place(1 << 20, placement);
        EXPECT_GE(buffer.frames(), 64);
        EXPECT_LT(buffer.frames(), 1 << 20);
        std::fill(start, start + buffer.frames(), 0.25f);
        EXPECT_EQ(buffer.damage(), std::nullopt);
    }
}

// A stray write just outside the block faults, and the report counts the
// samples before the block down from -1.
TEST(Lv2PortBufferDeathTest, AWriteJustOutsideTheBlockIsNamedBySample) {
    const struct {
        Lv2Placement placement;
        int32_t index;
        const char* report;
    } cases[] = {
        {Lv2Placement::AgainstStart, -1,
         "run wrote sample -1 of port `out`, 1 before the start of its block of 64 samples"},
        {Lv2Placement::AgainstEnd, 64,
         "run wrote sample 64 of port `out`, 1 past the end of its block of 64 samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_DEATH(
            {
                Lv2PortBuffer buffer("port `out`", 64);
                volatile float* start = buffer.place(64, c.placement);
                start[c.index] = 1.0f;
            },
            c.report);
    }
}

} // namespace

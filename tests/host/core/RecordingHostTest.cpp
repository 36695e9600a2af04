// The recording host: what it keeps of each call, and that recording never
// allocates, even past the end of its table.
#include "RecordingHost.h"
#include "AllocationCounter.h"
#include "MpResult.h"
#include "RecordedCalls.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using mphost::RecordingHost;

// Five calls per pass over three passes make 15 recorded calls against a table with room for 8.
// The test shows what is kept, what is only counted, and that neither allocates.
TEST(RecordingHost, RecordsWithoutAllocatingAndCountsWhatItHasNoRoomFor) {
    // The first argument is the block size that queryBlockSize reports (64, checked below). The
    // second is the table's capacity: calls() stops at 8 entries.
    RecordingHost host(64, 8);
    host.recordBlockSizeQueries = true;
    const std::array<unsigned char, 40> big{};
    const float value = 0.5f;
    int32_t blockSize = 0;

    // Only allocations between start and stop are counted, so building the host and the arrays
    // above is left out.
    mphost::startCountingAllocations();
    for (int i = 0; i < 3; ++i) {
        host.postPinValue(i, 1, sizeof value, &value);
        host.postPinValue(i, 2, static_cast<int32_t>(big.size()), big.data());
        host.postPinStreaming(i, 1, 1);
        host.requestSleep();
        host.queryBlockSize(&blockSize);
    }
    const long allocations = mphost::stopCountingAllocations();

    EXPECT_EQ(allocations, 0);
    // Pass 0 fills indices 0 to 4 and pass 1 fills 5 to 7. So the last kept entry, index 7, is
    // pass 1's postPinStreaming with position 1.
    EXPECT_EQ(host.calls().size(), 8u);
    EXPECT_EQ(host.callCount, 15);
    // Sleep requests and block size queries are counted per kind even after the table is full.
    EXPECT_EQ(host.sleepRequests, 3) << "counts go on past the table's end";
    EXPECT_EQ(host.blockSizeQueries, 3);
    EXPECT_EQ(blockSize, 64);
    EXPECT_EQ(host.calls()[7], streamingCall(1, 1, 1));

    host.clearCalls();
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(host.callCount, 15) << "clearCalls forgets the calls, not the count";
    mphost::startCountingAllocations();
    host.requestSleep();
    // Recording again after clearCalls allocates nothing, which shows clearCalls empties the table
    // without giving up its storage.
    EXPECT_EQ(mphost::stopCountingAllocations(), 0) << "the table keeps its room after clearCalls";
    EXPECT_EQ(host.calls(), std::vector<MpHostCall>{sleepCall});
}

// The calls that name no pin are kept as such: a sleep request, a block size
// query (when asked for) and a call of the reserved slot.
TEST(RecordingHost, KeepsTheCallsWithoutAPin) {
    RecordingHost host(64, 8);
    int32_t blockSize = 0;
    // This query comes before recordBlockSizeQueries is set, so it is neither recorded nor
    // counted, and callCount below ends at 3.
    host.queryBlockSize(&blockSize);
    host.recordBlockSizeQueries = true;
    host.requestSleep();
    host.queryBlockSize(&blockSize);
    host.reservedSlot6();
    EXPECT_EQ(host.calls(),
              (std::vector<MpHostCall>{sleepCall, blockSizeCall, callOfKind(MpHostCall::Slot6)}));
    EXPECT_EQ(host.callCount, 3) << "an unrecorded block size query is not counted";
}

TEST(RecordingHost, KeepsThePostedValueUpToItsInlineRoom) {
    std::array<unsigned char, 20> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i + 1);
    }
    struct Case {
        const char* name;
        int32_t size;
        const void* data;
        int32_t expectedSize;
        size_t kept;
        bool cut;
    };
    // keptBytes is 16, as the second case's expected size shows. A longer value keeps its full
    // size, is cut to 16 bytes and reports valueCut. A negative size and a null data pointer are
    // both recorded as size 0 with nothing kept.
    const Case cases[] = {
        {"four bytes", 4, bytes.data(), 4, 4, false},
        {"exactly the room", MpHostCall::keptBytes, bytes.data(), 16, 16, false},
        {"longer than the room", 20, bytes.data(), 20, 16, true},
        {"no bytes", 0, bytes.data(), 0, 0, false},
        {"negative size", -5, bytes.data(), 0, 0, false},
        {"null data", 4, nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.postPinValue(3, 7, c.size, c.data);
        ASSERT_EQ(host.calls().size(), 1u) << c.name;
        const MpHostCall& call = host.calls()[0];
        EXPECT_EQ(call.kind, MpHostCall::PinValue) << c.name;
        EXPECT_EQ(call.position, 3) << c.name;
        EXPECT_EQ(call.pinId, 7) << c.name;
        EXPECT_EQ(call.size, c.expectedSize) << c.name;
        EXPECT_EQ(call.valueCut(), c.cut) << c.name;
        ASSERT_EQ(call.value().size(), c.kept) << c.name;
        // The bytes run from 1 to 20, so a copy from the wrong offset would fail this comparison.
        // When kept is 0, nothing is compared.
        EXPECT_EQ(std::memcmp(call.value().data(), bytes.data(), c.kept), 0) << c.name;
    }
}

TEST(RecordingHost, ReferenceCountStartsWithTheOwnersReference) {
    RecordingHost host;
    void* out = nullptr;
    // A successful query hands out the host as IMpModuleHost and adds a reference. The owner's 1
    // becomes 2, and Release brings it back to 1.
    EXPECT_EQ(host.QueryInterface(MP_IID_MODULE_HOST, &out), mpOk);
    EXPECT_EQ(out, static_cast<IMpModuleHost*>(&host));
    EXPECT_EQ(host.references, 2);
    EXPECT_EQ(host.Release(), 1);

    // With offerServices cleared, the query fails with mpUnsupported and sets out to null. It
    // still counts in servicesQueries but takes no reference.
    host.offerServices = false;
    out = &host;
    EXPECT_EQ(host.QueryInterface(MP_IID_MODULE_HOST, &out), mpUnsupported);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(host.servicesQueries, 2);
    EXPECT_EQ(host.references, 1);
}

} // namespace

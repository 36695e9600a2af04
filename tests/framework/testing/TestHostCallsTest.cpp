// The test host's record of a posted value: the byte count the module gave
// and the first MpHostCall::keptBytes (16) bytes, whatever the count.
#include "MpTestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// Bytes 1 to 20 make every kept byte nonzero, so any zero in the record can only be padding past
// the count the module gave.
TEST(TestHostCalls, APostedValueKeepsItsCountAndFirstSixteenBytes) {
    std::array<unsigned char, 20> payload{};
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<unsigned char>(i + 1);
    }
    // The sizes fall below, at and above the 16 bytes kept; 20 shows the count is recorded in full
    // while only 16 bytes are.
    for (const int32_t size : {1, 8, 16, 20}) {
        MpTestHost host;
        host.postPinValue(5, 3, size, payload.data());
        ASSERT_EQ(host.calls().size(), 1u);
        const MpHostCall& call = host.calls().front();
        EXPECT_EQ(call.size, size);
        EXPECT_EQ(call.pinId, 3);
        // For size 8 this expects bytes 1 to 8 then eight zeros; for size 20 it expects bytes 1 to
        // 16 and nothing of the last four.
        std::vector<unsigned char> expected(payload.begin(),
                                            payload.begin() + (size < 16 ? size : 16));
        expected.resize(16, 0);
        EXPECT_EQ(std::vector<unsigned char>(call.bytes.begin(), call.bytes.end()), expected)
            << size << " bytes";
    }
}

// Zero and negative block sizes throw from the constructor; 1 is the smallest size accepted.
TEST(TestHostBlockSize, ABlockSizeBelowOneIsRefused) {
    EXPECT_THROW(MpTestHost{0}, std::runtime_error);
    EXPECT_THROW(MpTestHost{-1}, std::runtime_error);
    EXPECT_NO_THROW(MpTestHost{1});
}

} // namespace

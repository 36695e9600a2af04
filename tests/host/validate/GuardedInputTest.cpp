// The validator's input buffers: the test signal they carry, how they notice
// a module writing to them, and that an access just outside the block faults
// with a report that names the pin, the sample and the block size.
#include "guard/GuardedInput.h"
#include "runner/CheckRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

using mpvalidate::GuardedInput;
using mpvalidate::InputPlacement;
using mpvalidate::testSignal;

std::vector<float> block(uint64_t seed, int32_t pin, uint64_t index, int32_t size = 64) {
    std::vector<float> samples;
    for (int32_t i = 0; i < size; ++i) {
        samples.push_back(testSignal(seed, pin, index, i));
    }
    return samples;
}

TEST(TestSignal, FiniteVaryingAndDifferentPerSeedPinAndBlock) {
    const std::vector<float> base = block(7, 1, 0);
    std::set<float> distinct(base.begin(), base.end());
    EXPECT_GT(distinct.size(), 32u);
    for (float sample : block(7, 1, 0, 4096)) {
        ASSERT_TRUE(std::isfinite(sample));
        ASSERT_GE(sample, -1.0f);
        ASSERT_LT(sample, 1.0f);
    }
    EXPECT_EQ(block(7, 1, 0), base);
    EXPECT_NE(block(8, 1, 0), base);
    EXPECT_NE(block(7, 2, 0), base);
    EXPECT_NE(block(7, 1, 1), base);
}

TEST(GuardedInput, NoticesAnyChangeToWhatItWasFilledWith) {
    GuardedInput input(1, 17, InputPlacement::AgainstEnd);
    input.fill(3, 2);
    EXPECT_EQ(input.firstChanged(), -1);
    EXPECT_EQ(input.data()[16], testSignal(3, 1, 2, 16));
    input.data()[9] = std::nanf("");
    EXPECT_EQ(input.firstChanged(), 9);
    input.fill(3, 3);
    EXPECT_EQ(input.firstChanged(), -1);
    input.data()[0] = -input.data()[0];
    EXPECT_EQ(input.firstChanged(), 0);
}

struct StrayAccess {
    int32_t size;
    InputPlacement placement;
    int32_t index;
    bool write;
    const char* report;
};

const StrayAccess strayAccesses[] = {
    {17, InputPlacement::AgainstEnd, 17, false,
     "processBlock read sample 17 of input pin 3, 1 past the end of its block of 17 samples"},
    {17, InputPlacement::AgainstEnd, 17, true, "processBlock wrote sample 17 of input pin 3"},
    {17, InputPlacement::AgainstStart, -1, false,
     "processBlock read sample -1 of input pin 3, 1 before the start of its block of 17 samples"},
    // A block of whole pages touches a guard page on both sides at once.
    {1024, InputPlacement::AgainstEnd, -1, false, "read sample -1 of input pin 3, 1 before"},
    {1024, InputPlacement::AgainstStart, 1024, false, "read sample 1024 of input pin 3, 1 past"},
};

void touch(GuardedInput& input, const StrayAccess& access) {
    volatile float* samples = input.data();
    if (access.write) {
        samples[access.index] = 1.0f;
    } else {
        const float value = samples[access.index];
        static_cast<void>(value);
    }
}

TEST(GuardedInputDeathTest, AnAccessJustOutsideTheBlockFaultsAndIsNamed) {
    for (const StrayAccess& access : strayAccesses) {
        SCOPED_TRACE(access.report);
        GuardedInput input(3, access.size, access.placement);
        input.fill(1, 0);
        // The block's own first and last samples are readable.
        EXPECT_EQ(input.data()[0], testSignal(1, 3, 0, 0));
        EXPECT_EQ(input.data()[access.size - 1], testSignal(1, 3, 0, access.size - 1));
        EXPECT_DEATH(touch(input, access), access.report);
    }
}

// A fault address need not fall on a sample's first byte (a byte or vector
// access, an unaligned read): the report names the sample holding the byte,
// counting down from -1 before the block.
TEST(GuardedInput, AFaultAddressIsNamedByTheSampleItFallsIn) {
    const struct {
        std::ptrdiff_t byteOffset; // from the block's first byte
        const char* report;
    } cases[] = {
        {-1, "read sample -1 of input pin 4, 1 before the start of its block of 64 samples"},
        {-3, "read sample -1 of input pin 4, 1 before"},
        {-4, "read sample -1 of input pin 4, 1 before"},
        {-5, "read sample -2 of input pin 4, 2 before"},
        {64 * 4, "read sample 64 of input pin 4, 1 past the end of its block of 64 samples"},
        {64 * 4 + 3, "read sample 64 of input pin 4, 1 past the end"},
        {64 * 4 + 4, "read sample 65 of input pin 4, 2 past the end"},
    };
    for (InputPlacement placement : {InputPlacement::AgainstEnd, InputPlacement::AgainstStart}) {
        GuardedInput input(4, 64, placement);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.byteOffset);
            const std::byte* at = reinterpret_cast<const std::byte*>(input.data()) + c.byteOffset;
            char text[200] = {};
            ASSERT_TRUE(mpvalidate::describeInputFault(at, mpvalidate::FaultAccess::Read, text,
                                                       sizeof text));
            EXPECT_EQ(std::string(text).rfind(c.report, 0), 0u) << text;
        }
    }
}

mpvalidate::CheckResult readsPastAnInput(const mpvalidate::CheckContext&) {
    GuardedInput input(5, 40, InputPlacement::AgainstEnd);
    mpvalidate::noteProgress("block size 40");
    touch(input, {40, InputPlacement::AgainstEnd, 41, false, ""});
    return {};
}

TEST(GuardedInput, ACrashReportSaysWhereTheCheckWasAndWhatWasRead) {
    const mpvalidate::CheckResult result =
        mpvalidate::runInChild({"stray-read", "", readsPastAnInput}, {}, 20);
    EXPECT_EQ(result.status, mpvalidate::Status::Crash);
    EXPECT_NE(result.detail.find("during block size 40; processBlock read sample 41 of input pin "
                                 "5, 2 past the end of its block of 40 samples"),
              std::string::npos)
        << result.detail;
}

} // namespace

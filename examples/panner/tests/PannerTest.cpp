// The panner driven the way a host drives it, through the SDK's test host:
// created through the library's factory, given buffers, activated and
// processed block by block.
#include "Panner.h"
#include "MpTestHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t blockSize = 32;

class PannerTest : public ::testing::Test {
protected:
    // Signal on pin 0 (1.0 throughout unless a test gives another), the
    // outputs on pins 2 and 3, and the first position at sample 0.
    void start(float position, std::vector<float> signal = {}) {
        if (signal.empty()) {
            signal.assign(blockSize * 8, 1.0f);
        }
        host.create(u"Example Panner");
        host.audioInput(0, std::move(signal));
        host.audioOutput(2);
        host.audioOutput(3);
        host.activate();
        host.initialUpdate(0);
        host.setValue(1, position, 0);
    }

    void TearDown() override {
        EXPECT_EQ(host.releaseModule(), 0);
        EXPECT_EQ(host.references, 1) << "the module gave its host reference back";
    }

    MpTestHost host{blockSize};
};

TEST_F(PannerTest, StartingPositionAppliesFromTheFirstSample) {
    std::vector<float> signal(blockSize);
    for (int32_t i = 0; i < blockSize; ++i) {
        signal[i] = 0.25f * static_cast<float>(i - 10);
    }
    start(0.5f, signal);
    host.processBlock();
    const panner::Gains g = panner::panGains(0.5f);
    for (int32_t i = 0; i < blockSize; ++i) {
        EXPECT_EQ(host.output(2)[i], signal[i] * g.left) << "sample " << i;
        EXPECT_EQ(host.output(3)[i], signal[i] * g.right) << "sample " << i;
    }
}

TEST_F(PannerTest, NewPositionGlidesOverGlideSamplesFromItsOffset) {
    start(0.3f);
    const panner::Gains from = panner::panGains(0.3f);
    const int32_t at = blockSize + 8;
    host.setValue(1, -1.0f, at);
    // With a signal of 1 the outputs are the gains; the glide runs on into
    // the following blocks.
    host.runBlocks(2 + (Panner::glideSamples + blockSize - 1) / blockSize);
    const std::vector<float>& left = host.output(2);
    const std::vector<float>& right = host.output(3);
    for (int32_t i = blockSize; i < at; ++i) {
        EXPECT_EQ(left[i], from.left) << "before the event, sample " << i;
        EXPECT_EQ(right[i], from.right) << "before the event, sample " << i;
    }
    const int32_t last = at + Panner::glideSamples - 1;
    EXPECT_GT(left[at], from.left) << "the glide starts at the event";
    for (int32_t i = at + 1; i < last; ++i) {
        EXPECT_GT(left[i], left[i - 1]) << "sample " << i;
        EXPECT_LT(right[i], right[i - 1]) << "sample " << i;
    }
    EXPECT_LT(left[last - 1], 1.0f) << "still gliding one sample before the end";
    for (size_t i = last; i < left.size(); ++i) {
        EXPECT_EQ(left[i], 1.0f) << "hard left from sample " << i;
        EXPECT_EQ(right[i], 0.0f) << "hard left from sample " << i;
    }
}

TEST_F(PannerTest, OutputsStreamAndTheModuleNeverSleeps) {
    start(0.0f);
    host.runBlocks(8);
    EXPECT_EQ(host.lastStreaming(2), true);
    EXPECT_EQ(host.lastStreaming(3), true);
    EXPECT_EQ(host.streamingPosted(2).size(), 1u);
    EXPECT_EQ(host.sleepRequests, 0);
}

TEST_F(PannerTest, MissingOutputBufferRendersNothing) {
    start(0.0f);
    host.buffer(2)[0] = -9.0f;
    ASSERT_EQ(host.module().assignBuffer(3, nullptr), mpOk);
    host.processBlock();
    EXPECT_EQ(host.output(2)[0], -9.0f) << "left is left alone too";
}

} // namespace

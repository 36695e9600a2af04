// The panner driven the way a host drives it: created through the library's
// factory, given buffers, activated and processed block by block.
#include "Panner.h"
#include "IMpFactory.h"
#include "IMpModuleHost.h"
#include "MpEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int32_t blockSize = 32;

// The host side: hands out its services and records what the module tells it.
class TestHost final : public IMpModuleHost {
public:
    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override {
        if (iid == MP_IID_MODULE_HOST || iid == gmpi::MP_IID_UNKNOWN) {
            *out = this;
            ++references;
            return mpOk;
        }
        *out = nullptr;
        return mpUnsupported;
    }
    int32_t MP_STDCALL AddRef() override { return ++references; }
    int32_t MP_STDCALL Release() override { return --references; }
    int32_t MP_STDCALL postPinValue(int32_t, int32_t, int32_t, const void*) override {
        return mpOk;
    }
    int32_t MP_STDCALL postPinStreaming(int32_t, int32_t pinId, int32_t isStreaming) override {
        streaming[pinId] = isStreaming;
        return mpOk;
    }
    int32_t MP_STDCALL requestSleep() override {
        ++sleepRequests;
        return mpOk;
    }
    int32_t MP_STDCALL reservedSlot6() override { return mpOk; }
    int32_t MP_STDCALL queryBlockSize(int32_t* size) override {
        *size = blockSize;
        return mpOk;
    }

    int32_t references = 0;
    int32_t sleepRequests = 0;
    std::map<int32_t, int32_t> streaming;
};

MpTimedEvent panEvent(int32_t offset, float position) {
    MpTimedEvent e{};
    e.sampleOffset = offset;
    e.kind = evPinValue;
    e.pinId = 1;
    e.byteCount = sizeof(float);
    std::memcpy(e.inlineBytes, &position, sizeof(float));
    return e;
}

class PannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* factory = nullptr;
        ASSERT_EQ(MP_GetFactory(&factory), mpOk);
        void* out = nullptr;
        ASSERT_EQ(static_cast<gmpi::IMpFactory*>(factory)->createModule(u"Example Panner", 0, &host,
                                                                        &out),
                  mpOk);
        module = static_cast<gmpi::IMpPlugin*>(out);
        float* buffers[] = {signal.data(), nullptr, left.data(), right.data()};
        for (int32_t pin : {0, 2, 3}) {
            ASSERT_EQ(module->assignBuffer(pin, buffers[pin]), mpOk);
        }
        ASSERT_EQ(module->activate(), mpOk);
    }
    void TearDown() override {
        EXPECT_EQ(module->Release(), 0);
        EXPECT_EQ(host.references, 0) << "the module gave its host reference back";
    }

    // The first block: the initial update and the starting position at 0.
    void start(float position) {
        MpTimedEvent init{};
        init.kind = evInitialUpdate;
        MpTimedEvent pan = panEvent(0, position);
        init.next = &pan;
        module->processBlock(blockSize, &init);
    }

    TestHost host;
    gmpi::IMpPlugin* module = nullptr;
    std::vector<float> signal = std::vector<float>(blockSize, 1.0f);
    std::vector<float> left = std::vector<float>(blockSize, -9.0f);
    std::vector<float> right = std::vector<float>(blockSize, -9.0f);
};

TEST_F(PannerTest, StartingPositionAppliesFromTheFirstSample) {
    for (int32_t i = 0; i < blockSize; ++i) {
        signal[i] = 0.25f * static_cast<float>(i - 10);
    }
    start(0.5f);
    const panner::Gains g = panner::panGains(0.5f);
    for (int32_t i = 0; i < blockSize; ++i) {
        EXPECT_EQ(left[i], signal[i] * g.left) << "sample " << i;
        EXPECT_EQ(right[i], signal[i] * g.right) << "sample " << i;
    }
}

TEST_F(PannerTest, NewPositionGlidesOverGlideSamplesFromItsOffset) {
    start(0.3f);
    const panner::Gains from = panner::panGains(0.3f);
    const int32_t offset = 8;
    MpTimedEvent pan = panEvent(offset, -1.0f);
    module->processBlock(blockSize, &pan);
    for (int32_t i = 0; i < offset; ++i) {
        EXPECT_EQ(left[i], from.left) << "before the event, sample " << i;
        EXPECT_EQ(right[i], from.right) << "before the event, sample " << i;
    }
    // With a signal of 1 the outputs are the gains: collect the glide, which
    // runs on into the following blocks.
    std::vector<float> glideLeft(left.begin() + offset, left.end());
    std::vector<float> glideRight(right.begin() + offset, right.end());
    while (static_cast<int32_t>(glideLeft.size()) < Panner::glideSamples + blockSize) {
        module->processBlock(blockSize, nullptr);
        glideLeft.insert(glideLeft.end(), left.begin(), left.end());
        glideRight.insert(glideRight.end(), right.begin(), right.end());
    }
    const int32_t last = Panner::glideSamples - 1;
    EXPECT_GT(glideLeft[0], from.left) << "the glide starts at the event";
    for (int32_t i = 1; i < last; ++i) {
        EXPECT_GT(glideLeft[i], glideLeft[i - 1]) << "glide sample " << i;
        EXPECT_LT(glideRight[i], glideRight[i - 1]) << "glide sample " << i;
    }
    EXPECT_LT(glideLeft[last - 1], 1.0f) << "still gliding one sample before the end";
    for (size_t i = last; i < glideLeft.size(); ++i) {
        EXPECT_EQ(glideLeft[i], 1.0f) << "hard left from glide sample " << i;
        EXPECT_EQ(glideRight[i], 0.0f) << "hard left from glide sample " << i;
    }
}

TEST_F(PannerTest, OutputsStreamAndTheModuleNeverSleeps) {
    start(0.0f);
    for (int block = 0; block < 8; ++block) {
        module->processBlock(blockSize, nullptr);
    }
    EXPECT_EQ(host.streaming, (std::map<int32_t, int32_t>{{2, 1}, {3, 1}}));
    EXPECT_EQ(host.sleepRequests, 0);
}

TEST_F(PannerTest, MissingOutputBufferRendersNothing) {
    ASSERT_EQ(module->assignBuffer(3, nullptr), mpOk);
    start(0.0f);
    for (float sample : left) {
        EXPECT_EQ(sample, -9.0f);
    }
}

} // namespace

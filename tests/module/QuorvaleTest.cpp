// The converter module on the framework: registration, rendering and its
// reaction to input changes.
#include "Quorvale.h"
#include "MpFactory.h"
#include "MpResult.h"
#include "RecordedCalls.h"
#include "RecordingHost.h"
#include "TimeToVolts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t untouched = 0x7FC0DEAD; // a tagged NaN no conversion produces
// Cells on each side of the block that must keep the tag, catching writes outside the assigned
// buffer.
constexpr int32_t guard = 16;

uint32_t bitsOf(float f) {
    return std::bit_cast<uint32_t>(f);
}

// A value in seconds for pin 0, carried as 4 inline bytes.
MpTimedEvent valueEvent(int32_t offset, float seconds) {
    MpTimedEvent e{};
    e.sampleOffset = offset;
    e.kind = evPinValue;
    e.pinId = 0;
    e.byteCount = 4;
    std::memcpy(e.inlineBytes, &seconds, 4);
    return e;
}

MpTimedEvent kindEvent(int32_t offset, int32_t kind, int32_t pinId = 0) {
    MpTimedEvent e{};
    e.sampleOffset = offset;
    e.kind = kind;
    e.pinId = pinId;
    return e;
}

// Links the events in vector order and returns the first, or null for none; the links point into
// the vector, so it must outlive the processBlock call.
const MpTimedEvent* chain(std::vector<MpTimedEvent>& events) {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        events[i].next = &events[i + 1];
    }
    if (events.empty()) {
        return nullptr;
    }
    events.back().next = nullptr;
    return events.data();
}

// One Quorvale made through the factory, with a guarded output buffer.
class Harness : public ::testing::Test {
protected:
    // Output pin 1 gets the middle of storage, after the first guard cells; storage starts fully
    // tagged.
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(factoryInstance()->createModule(quorvaleModuleId, 0, &host, &out), mpOk);
        module = static_cast<Quorvale*>(static_cast<gmpi::IMpPlugin*>(out));
        storage.assign(blockSize + 2 * guard, std::bit_cast<float>(untouched));
        ASSERT_EQ(module->assignBuffer(1, samples()), mpOk);
        ASSERT_EQ(module->activate(), mpOk);
    }
    // Release returning 0 shows the harness held the last reference, and the host must be left
    // holding one.
    void TearDown() override {
        for (int32_t i = 0; i < guard; ++i) {
            EXPECT_EQ(bitsOf(storage[i]), untouched) << "written before the buffer";
            EXPECT_EQ(bitsOf(storage[guard + blockSize + i]), untouched) << "written after it";
        }
        EXPECT_EQ(module->Release(), 0);
        EXPECT_EQ(host.references, 1);
    }

    float* samples() { return storage.data() + guard; }
    uint32_t sample(int32_t i) { return bitsOf(samples()[i]); }
    void clearSamples() { std::fill_n(samples(), blockSize, std::bit_cast<float>(untouched)); }
    void process(std::vector<MpTimedEvent> events) {
        module->processBlock(blockSize, chain(events));
    }
    static constexpr int32_t blockSize = 128;
    mphost::RecordingHost host{blockSize};
    Quorvale* module = nullptr;
    std::vector<float> storage;
};

TEST(QuorvaleRegistration, OneEntryWithTheProcessorOnly) {
    const auto& modules = factoryInstance()->registeredModules();
    ASSERT_EQ(modules.size(), 1u);
    const auto& [key, record] = *modules.begin();
    EXPECT_EQ(key, u"Tarnwick Quorvale");
    EXPECT_EQ(record->moduleId, u"Tarnwick Quorvale");
    EXPECT_EQ(record->createProcessor, createQuorvale);
    EXPECT_EQ(record->createCompanion, nullptr);

    mphost::RecordingHost host;
    // A non-null start value shows a refused createModule clears out; with 1 as the second
    // argument the call is unsupported, the record having no companion.
    void* out = reinterpret_cast<void*>(0x10);
    EXPECT_EQ(factoryInstance()->createModule(u"Tarnwick Quorvale", 1, &host, &out), mpUnsupported);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Harness, RenderVoltsWritesExactlyTheStretch) {
    process({valueEvent(0, 10.0f)});
    clearSamples();
    // A count of zero or below writes nothing, whatever the start.
    module->renderVolts(0, 0);
    module->renderVolts(0, -5);
    module->renderVolts(10, -1);
    for (int32_t i = 0; i < blockSize; ++i) {
        ASSERT_EQ(sample(i), untouched) << i;
    }
    // Start 5, count 3 writes samples 5, 6 and 7 with the 10 s value and nothing else.
    module->renderVolts(5, 3);
    for (int32_t i = 0; i < blockSize; ++i) {
        ASSERT_EQ(sample(i), (i >= 5 && i < 8) ? 0x3F800000u : untouched) << i;
    }
}

TEST_F(Harness, InputsAcrossTheRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float seconds;
        uint32_t expected;
    };
    const Row rows[] = {{10.0f, 0x3F800000},
                        {100.0f, 0x3FA00000},
                        {1000.0f, 0x3FC00000},
                        {0.001f, 0x31B13131},
                        {0.0f, bitsOf(-inf)}};
    // Each row's value at offset 0 fills the whole block; 0 s gives minus infinity.
    for (const Row& row : rows) {
        process({valueEvent(0, row.seconds)});
        for (int32_t i = 0; i < blockSize; ++i) {
            ASSERT_EQ(sample(i), row.expected) << row.seconds << " at " << i;
        }
    }
    // A negative time gives NaN in every sample, and never the untouched tag.
    process({valueEvent(0, -1.0f)});
    for (int32_t i = 0; i < blockSize; ++i) {
        ASSERT_TRUE(std::isnan(samples()[i])) << i;
        ASSERT_NE(sample(i), untouched) << i;
    }
}

TEST_F(Harness, ValueChangeMidBlockWhileStreaming) {
    process({kindEvent(0, evInitialUpdate), valueEvent(0, 1.0f)});
    process({kindEvent(0, evInitialUpdate)}); // streaming again, rendering 1 s
    host.clearCalls();
    // A change at 64: samples before it keep the 1 s value, from 64 on the 10 s value, with one
    // streaming call.
    process({valueEvent(64, 10.0f)});
    for (int32_t i = 0; i < blockSize; ++i) {
        ASSERT_EQ(sample(i), i < 64 ? 0x3F400000u : 0x3F800000u) << i;
    }
    EXPECT_EQ(host.calls(), (std::vector<MpHostCall>{streamingCall(64, 1, 0)}));

    clearSamples();
    host.clearCalls();
    // The module keeps writing for one block's length after the last change, 64 + 64 = 128
    // samples, so here it writes samples 0 to 63 and then asks to sleep.
    process({});
    for (int32_t i = 0; i < blockSize; ++i) {
        ASSERT_EQ(sample(i), i < 64 ? 0x3F800000u : untouched) << i;
    }
    EXPECT_EQ(host.calls(), (std::vector<MpHostCall>{sleepCall}));

    clearSamples();
    host.clearCalls();
    process({});
    EXPECT_EQ(sample(0), untouched) << "asleep: nothing written";
    EXPECT_EQ(host.calls(), (std::vector<MpHostCall>{sleepCall})) << "asks again";
}

TEST_F(Harness, ValueAndInitialUpdateInOneGroup) {
    host.clearCalls();
    // The initial update and the value share offset 7 and give two streaming calls; samples from 7
    // take the 2 s value.
    process({kindEvent(7, evInitialUpdate), valueEvent(7, 2.0f)});
    EXPECT_EQ(host.calls(),
              (std::vector<MpHostCall>{streamingCall(7, 1, 1), streamingCall(7, 1, 0)}));
    EXPECT_EQ(sample(6), untouched) << "Spent before the group";
    EXPECT_EQ(sample(7), 0x3F534414u);
    host.clearCalls();
    // The countdown begun at 7 ends 128 samples later, at 7 in this block, so 6 is the last sample
    // written.
    process({});
    EXPECT_EQ(sample(6), 0x3F534414u) << "the countdown carries into the next block";
    EXPECT_EQ(host.calls(), (std::vector<MpHostCall>{sleepCall}));
}

TEST_F(Harness, EqualValuesInTwoGroupsRestartTheCountdown) {
    host.clearCalls();
    // An equal value at 100 still restarts the countdown, so the next block writes up to 99 rather
    // than 9.
    process({valueEvent(10, 1.0f), valueEvent(100, 1.0f)});
    EXPECT_EQ(host.calls(),
              (std::vector<MpHostCall>{streamingCall(10, 1, 0), streamingCall(100, 1, 0)}));
    host.clearCalls();
    clearSamples();
    process({});
    for (int32_t i = 0; i < blockSize; ++i) {
        ASSERT_EQ(sample(i), i < 100 ? 0x3F400000u : untouched) << i;
    }
    EXPECT_EQ(host.calls(), (std::vector<MpHostCall>{sleepCall}));
}

TEST_F(Harness, StreamStatusAloneChangesNothing) {
    process({kindEvent(0, evInitialUpdate), valueEvent(0, 1.0f)});
    process({});
    host.clearCalls();
    clearSamples();
    // Stream status events alone neither wake the module nor write anything; it asks to sleep
    // again.
    process({kindEvent(5, evStreamStatusA), kindEvent(9, evStreamStatusB)});
    EXPECT_EQ(host.calls(), (std::vector<MpHostCall>{sleepCall}));
    EXPECT_EQ(sample(0), untouched);
}

TEST_F(Harness, NoBufferMeansNothingWritten) {
    // With the output buffer unset, a value still starts and ends the countdown, so one sleep
    // request comes across the two blocks.
    ASSERT_EQ(module->assignBuffer(1, nullptr), mpOk);
    process({kindEvent(0, evInitialUpdate), valueEvent(3, 1.0f)});
    process({});
    for (int32_t i = 0; i < blockSize; ++i) {
        ASSERT_EQ(sample(i), untouched) << i;
    }
    EXPECT_EQ(host.sleepRequests, 1);
}

} // namespace

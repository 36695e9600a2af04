// Control pins of every datatype: what an input stores from a payload, what an
// output posts with setValue, and where.
#include "MpFactory.h"
#include "MpModule.h"
#include "MpTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Pins 0-2: float, int and bool inputs; 3-5: float, int and bool outputs,
// which pinsUpdated sets from the inputs; 6: an audio output. The block
// routine posts the int output at a chosen sample when asked to.
class Mirror : public MpBase {
public:
    explicit Mirror(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        floatIn.registerPin(0, this, nullptr);
        intIn.registerPin(1, this, nullptr);
        boolIn.registerPin(2, this, nullptr);
        floatOut.registerPin(3, this, nullptr);
        intOut.registerPin(4, this, nullptr);
        boolOut.registerPin(5, this, nullptr);
        audioOut.registerPin(6, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Mirror::render);
        return mpOk;
    }
    // setValue returns whether the output's value changed, and changed keeps that for the tests.
    void pinsUpdated() override {
        changed[0] = floatOut.setValue(floatIn.value);
        changed[1] = intOut.setValue(intIn.value);
        changed[2] = boolOut.setValue(boolIn.value);
    }
    void render(int32_t offset, int32_t count) {
        // A half-open range, so a postAt equal to offset + count belongs to the next stretch.
        // intOut.value + 1 makes the routine's post differ from the one pinsUpdated made.
        if (postAt >= offset && postAt < offset + count) {
            intOut.setValue(intOut.value + 1, postAt);
        }
    }

    MpFloatInPin floatIn;
    MpIntInPin intIn;
    MpBoolInPin boolIn;
    MpFloatOutPin floatOut;
    MpIntOutPin intOut;
    MpBoolOutPin boolOut;
    MpAudioOutPin audioOut;
    bool changed[3] = {};
    int32_t postAt = -1;
};

class ControlPins : public ::testing::Test {
protected:
    void SetUp() override {
        factory.registerModule(u"Mirror")->createProcessor = mpCreateModule<Mirror>;
        host.create(factory, u"Mirror");
        host.audioOutput(6);
        host.activate();
        // The host builds the instance through the factory, so the pointer is taken from
        // host.module() after activation.
        mirror = static_cast<Mirror*>(&host.module());
    }

    MpFactory factory;
    // 32 samples per block, which the stretch 10..31 in the routine test assumes.
    MpTestHost host{32};
    Mirror* mirror = nullptr;
};

TEST_F(ControlPins, CodesOfTheAliases) {
    // Rows hold references, so datatype and direction are read from the live pins.
    const struct {
        const MpPinBase& pin;
        int32_t datatype;
        int32_t direction;
    } rows[] = {
        {mirror->floatIn, mpFloatControlData, mpInput},
        {mirror->intIn, mpIntControlData, mpInput},
        {mirror->boolIn, mpBoolControlData, mpInput},
        {mirror->floatOut, mpFloatControlData, mpOutput},
        {mirror->intOut, mpIntControlData, mpOutput},
        {mirror->boolOut, mpBoolControlData, mpOutput},
        {mirror->audioOut, mpAudioData, mpOutput},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.pin.datatypeCode(), row.datatype) << "pin " << row.pin.pinId;
        EXPECT_EQ(row.pin.directionCode(), row.direction) << "pin " << row.pin.pinId;
    }
    // The float alias is the pin type of 1.0.
    static_assert(std::is_same_v<MpFloatInPin, MpControlPin<float, mpInput, mpFloatControlData>>);
}

TEST_F(ControlPins, InitialUpdatePostsEachOutputsPayload) {
    host.initialUpdate(0);
    host.processBlock();
    // The initial update posts each output once with its zero value: float and int as 4 bytes,
    // bool as 1.
    ASSERT_EQ(host.valuesPosted(3).size(), 1u);
    EXPECT_EQ(host.valuesPosted(3)[0].size, 4);
    EXPECT_EQ(host.valuesPosted(3)[0].as<float>(), 0.0f);
    ASSERT_EQ(host.valuesPosted(4).size(), 1u);
    EXPECT_EQ(host.valuesPosted(4)[0].as<int32_t>(), 0);
    ASSERT_EQ(host.valuesPosted(5).size(), 1u);
    EXPECT_EQ(host.valuesPosted(5)[0].size, 1) << "a bool is one byte";
    EXPECT_EQ(host.valuesPosted(5)[0].bytes[0], 0);
}

TEST_F(ControlPins, BoolInputTakesTheFirstByteAsZeroOrNot) {
    const struct {
        int32_t size;
        unsigned char bytes[4];
        bool expected;
    } rows[] = {
        {1, {1}, true},           {1, {0}, false},         {1, {2}, true}, {1, {0xFF}, true},
        {4, {0, 1, 0, 0}, false}, {4, {1, 0, 0, 0}, true}, {0, {1}, true}, // no bytes: the value
                                                                           // stays as it was (true
                                                                           // from the row before)
    };
    for (const auto& row : rows) {
        // Only the first byte counts: {0,1,0,0} is false and {1,0,0,0} is true, and any nonzero
        // first byte, such as 2 or 0xFF, is stored as 1.
        host.sendBytes(2, row.bytes, row.size, host.now());
        host.processBlock();
        // Read through the byte, not the bool, so a stored 2 shows.
        unsigned char stored = 0xAA;
        std::memcpy(&stored, &mirror->boolIn.value, 1);
        EXPECT_EQ(stored, row.expected ? 1 : 0) << "first byte " << int(row.bytes[0]);
        // The value on pin 5 shows the input reached the bool output through pinsUpdated.
        EXPECT_EQ(host.lastValue<bool>(5), row.expected);
    }
}

TEST_F(ControlPins, IntInputTakesFourBytes) {
    // -1 sets every bit and the minimum sets only the sign bit, so all four bytes must be read.
    for (int32_t value : {-1, std::numeric_limits<int32_t>::min(), 123456789}) {
        host.setValue(1, value, host.now() + 3);
        host.processBlock();
        EXPECT_EQ(mirror->intIn.value, value);
        EXPECT_EQ(host.lastValue<int32_t>(4), value);
        // Positions count from the block start now(): a value sent at now() + 3 is posted at 3.
        EXPECT_EQ(host.valuesPosted(4).back().position, 3) << "at the group's position";
    }
}

TEST_F(ControlPins, SetValuePostsOnlyAChange) {
    host.setValue(0, 1.5f, 5);
    host.processBlock();
    EXPECT_TRUE(mirror->changed[0]);
    host.clearCalls();
    // The same float again, then the other zero, then the same NaN twice.
    host.setValue(0, 1.5f, host.now() + 1);
    host.processBlock();
    EXPECT_FALSE(mirror->changed[0]);
    EXPECT_TRUE(host.valuesPosted(3).empty());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Compared by bytes. 0.0 and -0.0 are equal as floats but differ in the sign bit, so each step
    // counts as a change, and the NaN after -0.0 does too.
    for (float value : {0.0f, -0.0f, nan}) {
        host.setValue(0, value, host.now());
        host.processBlock();
        EXPECT_TRUE(mirror->changed[0]) << value;
    }
    host.clearCalls();
    // A second identical NaN is no change, even though NaN never compares equal as a float.
    host.setValue(0, nan, host.now());
    host.processBlock();
    EXPECT_FALSE(mirror->changed[0]) << "the same bytes";
    EXPECT_TRUE(host.valuesPosted(3).empty());
}

TEST_F(ControlPins, BlockRoutinePostsAtTheSampleItChooses) {
    host.initialUpdate(0); // the audio output streams: the routine renders
    host.processBlock();
    host.clearCalls();
    mirror->postAt = 20;
    // The group at 10 posts 7 through pinsUpdated. The routine then renders 10..31, finds postAt
    // 20 inside and posts 8 there.
    host.setValue(1, 7, host.now() + 10);
    host.processBlock();
    const auto posted = host.valuesPosted(4);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].position, 10);
    EXPECT_EQ(posted[0].as<int32_t>(), 7);
    EXPECT_EQ(posted[1].position, 20) << "the routine's sample, inside its stretch 10..31";
    EXPECT_EQ(posted[1].as<int32_t>(), 8);
}

TEST(ControlPinsUnregistered, SetValueOnlyStores) {
    MpIntOutPin pin;
    // Without registration setValue still stores and reports: 4 is new, then the same 4 is not.
    EXPECT_TRUE(pin.setValue(4));
    EXPECT_EQ(pin.value, 4);
    EXPECT_FALSE(pin.setValue(4));
}

} // namespace

// A module as SDK 1.0 allowed: an int control output written as a pin kind
// of its own on MpPinBase's protected operations, with a datatype code the
// author chose. It counts the changes of its input and holds the input on an
// audio output that sleeps.
#include "MpModule.h"

#include <algorithm>

namespace {

class IntOutput : public MpPinBase {
public:
    void bindBuffer(float*) override {}
    int32_t datatypeCode() const override { return 7; }
    int32_t directionCode() const override { return mpOutput; }
    EventHandler defaultHandler() const override { return nullptr; }
    void sendInitialUpdate() override { post(); }

    void send(int32_t newValue) {
        value = newValue;
        post();
    }

private:
    void post() { ownerHost()->postPinValue(ownerPosition(), pinId, sizeof value, &value); }

    int32_t value = 0;
};

class Counter : public MpBase {
public:
    explicit Counter(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        pinValue.registerPin(0, this, nullptr);
        pinLevel.registerPin(1, this, nullptr);
        pinChanges.registerPin(2, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Counter::render);
        return mpOk;
    }
    void pinsUpdated() override {
        if (pinValue.updated) {
            pinChanges.send(++changes);
            pinLevel.setStreaming(false);
        }
    }

private:
    void render(int32_t offset, int32_t count) {
        if (pinLevel.buffer != nullptr) {
            std::fill_n(pinLevel.buffer + offset, count, pinValue.value);
        }
    }

    MpControlPin<float, mpInput, mpFloatControlData> pinValue;
    MpAudioPin<mpOutput> pinLevel;
    IntOutput pinChanges;
    int32_t changes = 0;
};

MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"My Counter", mpCreateModule<Counter>);

} // namespace

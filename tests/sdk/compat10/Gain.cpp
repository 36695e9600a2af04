/*
 * Multiplies an audio input by a float control value into an audio output; the constructor
 * registers the pins as ids 0, 1 and 2, and activate installs render as the block routine the host
 * then calls.
 */
#include "MpModule.h"

class Gain : public MpBase {
public:
    explicit Gain(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        pinSignal.registerPin(0, this, nullptr);
        pinGain.registerPin(1, this, nullptr);
        pinOut.registerPin(2, this, nullptr);
    }

    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Gain::render);
        return mpOk;
    }

private:
    // Samples offset .. offset + count - 1 of every buffer.
    void render(int32_t offset, int32_t count) {
        if (pinSignal.buffer == nullptr || pinOut.buffer == nullptr) {
            return;
        }
        // Read once, so every sample of this call is scaled by the same value.
        const float gain = pinGain.value;
        for (int32_t i = offset; i < offset + count; ++i) {
            pinOut.buffer[i] = pinSignal.buffer[i] * gain;
        }
    }

    MpAudioPin<mpInput> pinSignal;
    MpControlPin<float, mpInput, mpFloatControlData> pinGain;
    MpAudioPin<mpOutput> pinOut;
};

namespace {
MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"My Gain", mpCreateModule<Gain>);
}

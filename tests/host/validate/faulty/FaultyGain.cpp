// A module library built on the framework the way a module author builds an
// effect, for the validator's tests. Its one module kind, "Faulty Gain",
// renders Out (pin 2) = Signal (pin 1) x Gain (pin 0) and streams from its
// first update on; it never asks to sleep. Built once with no FAULT_ macro (a
// module that follows every rule, with no special case for any input value)
// and once per FAULT_ macro, each of which gets the input wrong in one way
// (or, FAULT_LATE_GAIN, applies a new gain one block late, and
// FAULT_UNSIGNED_ZERO gives +0 where the product is -0: the LV2 tests build
// these into a bundle beside a correct native library).
#include "MpBase.h"
#include "MpFactory.h"
#include "MpPin.h"
#include "MpResult.h"

namespace {

class Gain final : public MpBase {
public:
    explicit Gain(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        pinGain.registerPin(0, this, nullptr);
        pinSignal.registerPin(1, this, nullptr);
        pinOut.registerPin(2, this, nullptr);
    }

    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Gain::render);
        return mpOk;
    }

    void render(int32_t offset, int32_t count) {
        if (pinSignal.buffer == nullptr || pinOut.buffer == nullptr) {
            return;
        }
#if defined(FAULT_LATE_GAIN)
        // A new gain takes effect one block after it arrives.
        if (offset == 0) {
            lateGain = nextGain;
            nextGain = pinGain.value;
        }
        const float gain = lateGain;
#else
        const float gain = pinGain.value;
#endif
#if defined(FAULT_INPUT_FROM_ZERO)
        // Every stretch takes its input from the start of the block.
        float* in = pinSignal.buffer;
#elif defined(FAULT_WRONG_PIN)
        // The output's own buffer read where the Signal input was meant.
        float* in = pinOut.buffer + offset;
#else
        float* in = pinSignal.buffer + offset;
#endif
        float* out = pinOut.buffer + offset;
        for (int32_t i = 0; i < count; ++i) {
#if defined(FAULT_INPUT_PAST_STRETCH)
            // Smooths each sample with the next one, also at the last sample.
            out[i] = 0.5f * (in[i] + in[i + 1]) * gain;
#elif defined(FAULT_INPUT_BEFORE_STRETCH)
            // Smooths each sample with the one before, also at the first sample.
            out[i] = 0.5f * (in[i - 1] + in[i]) * gain;
#elif defined(FAULT_WRITES_INPUT)
            // Scales the input in place and copies it out.
            in[i] *= gain;
            out[i] = in[i];
#elif defined(FAULT_UNSIGNED_ZERO)
            // Adds 0, which turns a product of -0 into +0.
            out[i] = in[i] * gain + 0.0f;
#else
            out[i] = in[i] * gain;
#endif
        }
    }

private:
    MpControlPin<float, mpInput, mpFloatControlData> pinGain;
    MpAudioPin<mpInput> pinSignal;
    MpAudioPin<mpOutput> pinOut;
#if defined(FAULT_LATE_GAIN)
    float lateGain = 0.0f;
    float nextGain = 0.0f;
#endif
};

gmpi::IMpUnknown* createGain(gmpi::IMpUnknown* hostObject) {
    return static_cast<gmpi::IMpPlugin*>(new Gain(hostObject));
}

MP_REGISTRATION_ORDER MpLoadTimeRegistration gainRegistration(u"Faulty Gain", createGain);

} // namespace

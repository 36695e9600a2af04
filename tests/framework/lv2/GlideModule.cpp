// A test module that needs the sample rate and sleeps while its input holds:
// its output follows the audio input at a slew of one unit per Time seconds
// (a step of 1 takes Time x rate samples), and stops streaming once it has
// caught up with an input that holds; a moving input wakes it again.
#include "MpModule.h"

#include <cmath>

namespace {

class Glide : public MpBase {
public:
    explicit Glide(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        in.registerPin(0, this, nullptr);
        time.registerPin(1, this, nullptr);
        out.registerPin(2, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        // A host that does not say its rate gets the common default.
        rate = sampleRate() > 0.0 ? sampleRate() : 48000.0;
        setBlockRoutine(&Glide::render);
        return mpOk;
    }
    void pinsUpdated() override {
        // A moving input, or a new time while still gliding, needs the
        // routine again.
        if ((in.statusChanged && in.isStreaming()) || time.updated) {
            out.setStreaming(true);
        }
    }

private:
    void render(int32_t offset, int32_t count) {
        const double seconds = time.value;
        const float step = seconds > 0.0 ? static_cast<float>(1.0 / (seconds * rate)) : INFINITY;
        const float* x = in.buffer;
        float* y = out.buffer;
        int32_t settled = offset; // the first sample from which y no longer changes
        for (int32_t i = offset; i < offset + count; ++i) {
            const float delta = x[i] - current;
            const float next =
                std::fabs(delta) <= step ? x[i] : current + std::copysign(step, delta);
            if (next != current) {
                settled = i + 1;
            }
            current = next;
            y[i] = current;
        }
        if (out.isStreaming() && !in.isStreaming() && count > 0 &&
            current == x[offset + count - 1]) {
            out.setStreaming(false, settled);
        }
    }

    MpAudioInPin in;
    MpFloatInPin time;
    MpAudioOutPin out;
    double rate = 48000.0;
    float current = 0.0f;
};

MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Test Glide", mpCreateModule<Glide>);

} // namespace

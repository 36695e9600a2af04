// A module library built on the framework as a module author builds a
// time-based effect, for the validator's tests. Its one module kind, "Faulty
// Glide", slews Out (pin 2) towards In (pin 1) at one unit per Time (pin 0)
// milliseconds, and stops streaming once it has caught up with a still input;
// a moving input wakes it. Built once with no FAULT_ macro (a module that
// follows every rule) and once per FAULT_ macro, each of which breaks one:
// FAULT_NEVER_WAKES ignores the input's stream status, so it sleeps on once
// the input moves; FAULT_HOLD_POSITION says the output holds from the start
// of the stretch in which it settles rather than from where it settles;
// FAULT_RATE_48K applies a correction only meant for rates up to 48 kHz,
// which is not a number above it; FAULT_RATE_ALLOCATES keeps a table of 10 ms
// made for 48 kHz and grows it in the block routine, on the audio thread, at
// a rate that needs more; FAULT_ASSUMES_48K takes the rate for 48 kHz
// whatever the host says (the LV2 tests build it into a bundle beside a
// correct native library: the two agree at 48 kHz only).
#include "MpBase.h"
#include "MpFactory.h"
#include "MpPin.h"
#include "MpRegistration.h"
#include "MpResult.h"

#include <cmath>
#if defined(FAULT_RATE_ALLOCATES)
#include <vector>
#endif

namespace {

class Glide final : public MpBase {
public:
    explicit Glide(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        pinTime.registerPin(0, this, nullptr);
        pinIn.registerPin(1, this, nullptr);
        pinOut.registerPin(2, this, nullptr);
    }

    int32_t MP_STDCALL activate() override {
#if defined(FAULT_ASSUMES_48K)
        rate = 48000.0;
#else
        rate = sampleRate() > 0.0 ? sampleRate() : 48000.0;
#endif
#if defined(FAULT_RATE_48K)
        correction = 1.0 + 0.0 * std::sqrt(48000.0 - rate);
#endif
        setBlockRoutine(&Glide::render);
        return mpOk;
    }

    void pinsUpdated() override {
#if defined(FAULT_NEVER_WAKES)
        const bool moved = false;
#else
        const bool moved = pinIn.statusChanged && pinIn.isStreaming();
#endif
        if (moved || pinTime.updated) {
            pinOut.setStreaming(true);
        }
    }

    void render(int32_t offset, int32_t count) {
        const double samples = pinTime.value * 0.001 * rate;
        const float step = samples > 0.0 ? static_cast<float>(correction / samples) : INFINITY;
#if defined(FAULT_RATE_ALLOCATES)
        table.resize(static_cast<size_t>(rate / 100.0));
#endif
        const float* x = pinIn.buffer;
        float* y = pinOut.buffer;
        int32_t settled = offset;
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
#if defined(FAULT_HOLD_POSITION)
        settled = offset;
#endif
        if (pinOut.isStreaming() && !pinIn.isStreaming() && count > 0 &&
            current == x[offset + count - 1]) {
            pinOut.setStreaming(false, settled);
        }
    }

private:
    MpFloatInPin pinTime;
    MpAudioInPin pinIn;
    MpAudioOutPin pinOut;
    double rate = 48000.0;
    double correction = 1.0;
    float current = 0.0f;
#if defined(FAULT_RATE_ALLOCATES)
    std::vector<float> table = std::vector<float>(480);
#endif
};

MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Faulty Glide", mpCreateModule<Glide>);

} // namespace

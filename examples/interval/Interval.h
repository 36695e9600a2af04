// A musical interval as a frequency ratio: pin 0 "Semitones" (int) and pin 1
// "Down" (bool) give the interval, pin 2 "Ratio" is 2^(semitones / 12) as an
// audio-rate signal (its inverse when Down is set), pin 3 "Cents" the
// interval in cents, negative downwards. Semitones beyond ±maxSemitones count
// as ±maxSemitones. The outputs follow the inputs and are constant between
// changes, so the module renders one host block after each change and then
// sleeps.
#pragma once

#include "MpModule.h"

#include <cstdint>

class Interval : public MpBase {
public:
    static constexpr int32_t maxSemitones = 120;

    explicit Interval(gmpi::IMpUnknown* hostObject);
    int32_t MP_STDCALL activate() override;
    // Both outputs from the inputs: at the initial update and after each change.
    void updateOutputs() override;

private:
    // Fills samples offset .. offset + count - 1 of Ratio with the ratio.
    void render(int32_t offset, int32_t count);

    MpIntInPin pinSemitones;
    MpBoolInPin pinDown;
    MpAudioOutPin pinRatio;
    MpIntOutPin pinCents;

    float ratio = 1.0f;
};

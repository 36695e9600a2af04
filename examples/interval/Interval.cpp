/*
 * Turns a semitone count and a down flag into a frequency ratio, streamed on pin 2, and a cents
 * value on pin 3. updateOutputs computes and stores the ratio, and render, installed at
 * activation, fills each stretch of the block with it.
 */
#include "Interval.h"

#include <algorithm>
#include <cmath>

Interval::Interval(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
    pinSemitones.registerPin(0, this, nullptr);
    pinDown.registerPin(1, this, nullptr);
    pinRatio.registerPin(2, this, nullptr);
    pinCents.registerPin(3, this, nullptr);
}

int32_t Interval::activate() {
    setBlockRoutine(&Interval::render);
    return mpOk;
}

void Interval::updateOutputs() {
    int32_t semitones = std::clamp(pinSemitones.value, -maxSemitones, maxSemitones);
    if (pinDown.value) {
        semitones = -semitones;
    }
    // For example 7 semitones with down set become -7, giving a ratio of exp2(-7/12), about 0.667,
    // and -700 cents.
    ratio = static_cast<float>(std::exp2(semitones / 12.0));
    pinCents.setValue(semitones * 100);
    // The ratio is constant from here on: one more block, then sleep.
    pinRatio.setStreaming(false);
}

void Interval::render(int32_t offset, int32_t count) {
    if (pinRatio.buffer != nullptr) {
        std::fill_n(pinRatio.buffer + offset, count, ratio);
    }
}

namespace {
MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Example Interval",
                                                          mpCreateModule<Interval>);
} // namespace

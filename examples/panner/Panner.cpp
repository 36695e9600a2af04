/*
 * Places a mono signal between two outputs: pinsUpdated turns each new Pan value into target gains
 * through panGains, and render, installed in activate, multiplies each input sample by the current
 * gains while stepping them linearly towards the target. The glide state lives in members, so one
 * glide can span several render calls and blocks.
 */
#include "Panner.h"

Panner::Panner(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
    pinSignal.registerPin(0, this, nullptr);
    pinPan.registerPin(1, this, nullptr);
    pinLeft.registerPin(2, this, nullptr);
    pinRight.registerPin(3, this, nullptr);
}

int32_t Panner::activate() {
    setBlockRoutine(&Panner::render);
    return mpOk;
}

void Panner::pinsUpdated() {
    // Events on other pins, such as Signal, leave the gains and any glide in progress alone.
    if (!pinPan.updated) {
        return;
    }
    target = panner::panGains(pinPan.value);
    if (!positioned) {
        // The first position applies at once: there is nothing to glide from.
        positioned = true;
        gains = target;
        glideLeft = 0;
        return;
    }
    // Linear steps from the current gains, which may be mid-glide; from the centre (0.7071) to
    // hard left (1.0), step.left is 0.2929 / 64 ≈ 0.0046 per sample.
    step = {(target.left - gains.left) / glideSamples, (target.right - gains.right) / glideSamples};
    glideLeft = glideSamples;
}

void Panner::render(int32_t offset, int32_t count) {
    if (pinSignal.buffer == nullptr || pinLeft.buffer == nullptr || pinRight.buffer == nullptr) {
        return;
    }
    const float* in = pinSignal.buffer + offset;
    float* left = pinLeft.buffer + offset;
    float* right = pinRight.buffer + offset;
    int32_t i = 0;
    for (; i < count && glideLeft > 0; ++i) {
        --glideLeft;
        if (glideLeft == 0) {
            // Land exactly on the target, whatever the steps added up to.
            gains = target;
        } else {
            gains.left += step.left;
            gains.right += step.right;
        }
        left[i] = in[i] * gains.left;
        right[i] = in[i] * gains.right;
    }
    for (; i < count; ++i) {
        left[i] = in[i] * gains.left;
        right[i] = in[i] * gains.right;
    }
}

namespace {
MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Example Panner",
                                                          mpCreateModule<Panner>);
} // namespace

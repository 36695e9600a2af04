// A stereo panner: places a mono signal in the stereo field. Pin 0 "Signal" is
// the audio input, pin 1 "Pan" a float control from -1 (left) to +1 (right),
// pins 2 "Left" and 3 "Right" the audio outputs. A new pan position glides to
// its gains over glideSamples samples, so moving the control does not click.
// The outputs always stream; the panner never sleeps.
#pragma once

#include "MpModule.h"
#include "PanLaw.h"

class Panner : public MpBase {
public:
    // Samples over which the gains move to a new pan position.
    static constexpr int32_t glideSamples = 64;

    explicit Panner(gmpi::IMpUnknown* hostObject);
    int32_t MP_STDCALL activate() override;
    void pinsUpdated() override;

private:
    // The block routine: Left and Right = Signal x their gains, samples offset
    // .. offset + count - 1. Renders nothing while a buffer is missing.
    void render(int32_t offset, int32_t count);

    MpAudioPin<mpInput> pinSignal;
    MpControlPin<float, mpInput, mpFloatControlData> pinPan;
    MpAudioPin<mpOutput> pinLeft;
    MpAudioPin<mpOutput> pinRight;

    // The gains in use, the gains of the latest position, the per-sample step
    // towards them and the samples of the glide still to go.
    panner::Gains gains = panner::panGains(0.0f);
    panner::Gains target = gains;
    panner::Gains step{0.0f, 0.0f};
    int32_t glideLeft = 0;
    bool positioned = false;
};

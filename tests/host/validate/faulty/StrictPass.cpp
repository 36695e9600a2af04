// A module library for the validator's tests whose only inputs are audio. Its
// one module kind, "Strict Pass", copies Signal (pin 0) to Out (pin 1) and
// streams from its first update on. It follows every rule and is strict about
// one of the host's: a value event is for a control input, so one addressed
// to its audio input is taken as a broken host, and it renders nothing more.
// A validator must neither send it values nor expect a value to wake it.
#include "MpBase.h"
#include "MpFactory.h"
#include "MpPin.h"
#include "MpResult.h"

#include <algorithm>

namespace {

class StrictPass final : public MpBase {
public:
    explicit StrictPass(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        pinSignal.registerPin(0, this, static_cast<EventHandler>(&StrictPass::onSignalEvent));
        pinOut.registerPin(1, this, nullptr);
    }

    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&StrictPass::render);
        return mpOk;
    }

    void onSignalEvent(const MpTimedEvent* event) {
        if (event->kind == evPinValue) {
            hostBroken = true;
        }
    }

    void render(int32_t offset, int32_t count) {
        if (hostBroken || pinSignal.buffer == nullptr || pinOut.buffer == nullptr) {
            return;
        }
        std::copy_n(pinSignal.buffer + offset, count, pinOut.buffer + offset);
    }

private:
    MpAudioPin<mpInput> pinSignal;
    MpAudioPin<mpOutput> pinOut;
    bool hostBroken = false;
};

gmpi::IMpUnknown* createStrictPass(gmpi::IMpUnknown* hostObject) {
    return static_cast<gmpi::IMpPlugin*>(new StrictPass(hostObject));
}

MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Strict Pass", createStrictPass);

} // namespace

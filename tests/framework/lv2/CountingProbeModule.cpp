// A test module that shows what the adapter hands it. Out holds Level and
// never streams, so the module sleeps one block after each change while In
// is ignored; Events counts the value events Level received since activate,
// Longest is the longest stretch of samples any block asked it to render.
#include "MpModule.h"

#include <algorithm>

namespace {

class CountingProbe : public MpBase {
public:
    explicit CountingProbe(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        in.registerPin(0, this, nullptr);
        level.registerPin(1, this, nullptr);
        out.registerPin(2, this, nullptr);
        events.registerPin(3, this, nullptr);
        longest.registerPin(4, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&CountingProbe::render);
        return mpOk;
    }
    void pinsUpdated() override {
        if (level.updated) {
            events.setValue(events.value + 1);
        }
        MpBase::pinsUpdated();
    }
    void updateOutputs() override { out.setStreaming(false); }

private:
    void render(int32_t offset, int32_t count) {
        std::fill_n(out.buffer + offset, count, level.value);
        if (offset + count > longest.value) {
            longest.setValue(offset + count, offset);
        }
    }

    MpAudioInPin in;
    MpFloatInPin level;
    MpAudioOutPin out;
    MpIntOutPin events;
    MpIntOutPin longest;
};

MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Test Lv2Counter",
                                                          mpCreateModule<CountingProbe>);

} // namespace

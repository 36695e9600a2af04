// A test module for the adapter's int and bool pins: its audio output is
// Count + 1000 x Enabled, as the module received them; its control outputs
// announce 42 (int) and true (bool) at the initial update.
#include "MpModule.h"

namespace {

// Datatype codes of this test module's own; the adapter goes by the XML names.
constexpr int32_t intCode = 100;
constexpr int32_t boolCode = 101;

class Probe : public MpBase {
public:
    explicit Probe(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        count.registerPin(0, this, nullptr);
        enabled.registerPin(1, this, nullptr);
        out.registerPin(2, this, nullptr);
        initial.registerPin(3, this, nullptr);
        flag.registerPin(4, this, nullptr);
        initial.value = 42;
        flag.value = true;
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&Probe::render);
        return mpOk;
    }

private:
    void render(int32_t offset, int32_t length) {
        const float value = static_cast<float>(count.value) + (enabled.value ? 1000.0f : 0.0f);
        for (int32_t i = offset; i < offset + length; ++i) {
            out.buffer[i] = value;
        }
    }

    MpControlPin<int32_t, mpInput, intCode> count;
    MpControlPin<bool, mpInput, boolCode> enabled;
    MpAudioPin<mpOutput> out;
    MpControlPin<int32_t, mpOutput, intCode> initial;
    MpControlPin<bool, mpOutput, boolCode> flag;
};

MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Test Lv2Probe", mpCreateModule<Probe>);

} // namespace

// A test module whose pin ids leave a gap (0, 2, 3), so that a port's index
// and its pin's id differ: Whole (int) is Value x 10 rounded, Half (float) is
// Value / 2, both posted whenever Value changes.
#include "MpModule.h"

#include <cmath>

namespace {

class GappedProbe : public MpBase {
public:
    explicit GappedProbe(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        value.registerPin(0, this, nullptr);
        whole.registerPin(2, this, nullptr);
        half.registerPin(3, this, nullptr);
    }
    void updateOutputs() override {
        whole.setValue(static_cast<int32_t>(std::lround(value.value * 10.0f)));
        half.setValue(value.value / 2.0f);
    }

private:
    MpFloatInPin value;
    MpIntOutPin whole;
    MpFloatOutPin half;
};

MP_REGISTRATION_ORDER MpLoadTimeRegistration registration(u"Test Lv2Gapped",
                                                          mpCreateModule<GappedProbe>);

} // namespace

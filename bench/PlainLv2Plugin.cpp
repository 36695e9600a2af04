// Quorvale's conversion as an LV2 plug-in written by hand, without the
// framework: the yardstick for the adapter. Port 0 is the time in seconds (a
// control input), port 1 the output. It converts only when the time's bits
// change and fills its output on every run, as the adapter's module does
// while it streams. No features, no state beyond the last time and value.
#include "TimeToVolts.h"

#include <lv2/core/lv2.h>

#include <bit>
#include <cstdint>
#include <new>

namespace {

struct PlainConverter {
    const float* time = nullptr;
    float* out = nullptr;
    uint32_t lastBits = 0;
    bool converted = false;
    float value = 0.0f;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    return new (std::nothrow) PlainConverter;
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    auto& plugin = *static_cast<PlainConverter*>(instance);
    if (port == 0) {
        plugin.time = static_cast<const float*>(data);
    } else if (port == 1) {
        plugin.out = static_cast<float*>(data);
    }
}

void activate(LV2_Handle instance) {
    static_cast<PlainConverter*>(instance)->converted = false;
}

void run(LV2_Handle instance, uint32_t frames) {
    auto& plugin = *static_cast<PlainConverter*>(instance);
    const float time = plugin.time != nullptr ? *plugin.time : 0.001f;
    const uint32_t bits = std::bit_cast<uint32_t>(time);
    if (!plugin.converted || bits != plugin.lastBits) {
        plugin.value = quorvale::timeToVolts(time);
        plugin.lastBits = bits;
        plugin.converted = true;
    }
    // Held in locals, so the compiler knows the output does not overwrite them.
    float* const out = plugin.out;
    const float value = plugin.value;
    if (out != nullptr) {
        for (uint32_t i = 0; i < frames; ++i) {
            out[i] = value;
        }
    }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) {
    delete static_cast<PlainConverter*>(instance);
}

const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor descriptor = {
    "urn:quorvale:bench:plain-converter",
    instantiate,
    connectPort,
    activate,
    run,
    deactivate,
    cleanup,
    extensionData,
};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}

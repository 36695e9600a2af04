#include "guard/GuardedInput.h"

#include "WhiteNoise.h"
#include "guard/FaultNote.h"
#include "guard/GuardSlots.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace mpvalidate {

namespace {

// The live inputs, for describeInputFault.
struct InputName {
    int32_t pinId = 0;
};
GuardSlots<InputName> slots;

// Names the input a module read outside of, for the crash report: in the
// progress note of the check's child process, or on stderr when the check
// runs in mphost's own process. Runs in the fault's signal handler.
void reportInputFault(const void* address, FaultAccess access) {
    char text[256] = "processBlock ";
    const size_t prefix = std::strlen(text);
    if (describeInputFault(address, access, text + prefix, sizeof text - prefix - 1)) {
        noteFault(text);
    }
}

} // namespace

float testSignal(uint64_t seed, int32_t pin, uint64_t block, int32_t index) {
    using mphost::mixBits;
    const uint64_t stream = mixBits(mixBits(seed ^ mixBits(static_cast<uint32_t>(pin))) + block);
    return mphost::noiseSample(stream, static_cast<uint32_t>(index));
}

GuardedInput::GuardedInput(int32_t pinId, int32_t samples, InputPlacement placement)
    : pinId(pinId), count(samples), pages(static_cast<size_t>(samples) * sizeof(float)),
      written(static_cast<size_t>(samples)) {
    const size_t bytes = static_cast<size_t>(samples) * sizeof(float);
    this->samples = reinterpret_cast<float*>(placement == InputPlacement::AgainstStart
                                                 ? pages.begin()
                                                 : pages.begin() + (pages.size() - bytes));
    slot = slots.claim(pages, "more than 64 guarded inputs at once");
    observeFaults(reportInputFault);
    auto& s = slots[slot];
    s.start = this->samples;
    s.count = samples;
    s.pinId = pinId;
    slots.publish(slot);
}

GuardedInput::~GuardedInput() {
    slots.release(slot);
}

void GuardedInput::fill(uint64_t seed, uint64_t block) {
    for (int32_t i = 0; i < count; ++i) {
        written[static_cast<size_t>(i)] = testSignal(seed, pinId, block, i);
    }
    std::copy(written.begin(), written.end(), samples);
}

void GuardedInput::fillConstant(float value) {
    std::fill(written.begin(), written.end(), value);
    std::copy(written.begin(), written.end(), samples);
}

int32_t GuardedInput::firstChanged() const {
    for (int32_t i = 0; i < count; ++i) {
        // Compared as bits: a NaN written over the signal must show too.
        if (std::bit_cast<uint32_t>(samples[i]) !=
            std::bit_cast<uint32_t>(written[static_cast<size_t>(i)])) {
            return i;
        }
    }
    return -1;
}

bool describeInputFault(const void* address, FaultAccess access, char* text, size_t capacity) {
    const auto* s = slots.find(address);
    if (s == nullptr) {
        return false;
    }
    FaultText out{text, capacity};
    describeSampleFault(out, address, access, s->start, s->count,
                        [s](FaultText& name) { name << "input pin " << int64_t{s->pinId}; });
    return true;
}

} // namespace mpvalidate

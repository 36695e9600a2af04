#include "guard/GuardedInput.h"

#include "WhiteNoise.h"
#include "guard/FaultNote.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace mpvalidate {

namespace {

// The live inputs, for describeInputFault, which runs in a signal handler and
// so may only read plain memory.
struct Slot {
    const std::byte* low = nullptr;  // start of the page before
    const std::byte* high = nullptr; // end of the page after
    const float* samples = nullptr;
    int32_t count = 0;
    int32_t pinId = 0;
    bool used = false;
};
std::array<Slot, 64> slots;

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
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].used) {
            slot = static_cast<int>(i);
            break;
        }
    }
    if (slot < 0) {
        throw std::length_error("more than 64 guarded inputs at once");
    }
    observeFaults(reportInputFault);
    Slot& s = slots[static_cast<size_t>(slot)];
    s.low = pages.begin() - pageSize();
    s.high = pages.begin() + pages.size() + pageSize();
    s.samples = this->samples;
    s.count = samples;
    s.pinId = pinId;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = true;
}

GuardedInput::~GuardedInput() {
    slots[static_cast<size_t>(slot)].used = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void GuardedInput::fill(uint64_t seed, uint64_t block) {
    for (int32_t i = 0; i < count; ++i) {
        written[static_cast<size_t>(i)] = testSignal(seed, pinId, block, i);
    }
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
    const auto* at = static_cast<const std::byte*>(address);
    for (const Slot& s : slots) {
        if (!s.used || at < s.low || at >= s.high) {
            continue;
        }
        const auto* first = reinterpret_cast<const std::byte*>(s.samples);
        const int64_t byteOffset = at - first;
        // Rounded down, so a byte just before the first sample is sample -1.
        const int64_t sample = byteOffset >= 0 ? byteOffset / 4 : -((-byteOffset + 3) / 4);
        FaultText out{text, capacity};
        out << (access == FaultAccess::Read    ? "read"
                : access == FaultAccess::Write ? "wrote"
                                               : "touched")
            << " sample " << sample << " of input pin " << int64_t{s.pinId} << ", ";
        if (sample < 0) {
            out << -sample << " before the start";
        } else {
            out << sample - s.count + 1 << " past the end";
        }
        out << " of its block of " << int64_t{s.count} << (s.count == 1 ? " sample" : " samples");
        return true;
    }
    return false;
}

} // namespace mpvalidate

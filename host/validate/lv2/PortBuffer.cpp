#include "lv2/PortBuffer.h"

#include "guard/FaultNote.h"
#include "guard/GuardedBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace mpvalidate {

namespace {

// The live port buffers, for the fault observer, which runs in a signal
// handler and so may only read plain memory.
struct Slot {
    const std::byte* low = nullptr;  // start of the page before
    const std::byte* high = nullptr; // end of the page after
    const float* volatile start = nullptr;
    volatile int32_t count = 0;
    char name[96] = {};
    bool used = false;
};
std::array<Slot, 64> slots;

const float guard = std::bit_cast<float>(GuardedBuffer::guardTag);

// Names the port a plug-in touched outside of, for the crash report.
void reportPortFault(const void* address, FaultAccess access) {
    const auto* at = static_cast<const std::byte*>(address);
    for (const Slot& s : slots) {
        if (!s.used || at < s.low || at >= s.high) {
            continue;
        }
        const int32_t count = s.count;
        const int64_t byteOffset = at - reinterpret_cast<const std::byte*>(s.start);
        // Rounded down, so a byte just before the first sample is sample -1.
        const int64_t sample = byteOffset >= 0 ? byteOffset / 4 : -((-byteOffset + 3) / 4);
        char text[256];
        FaultText out{text, sizeof text};
        out << "run "
            << (access == FaultAccess::Read    ? "read"
                : access == FaultAccess::Write ? "wrote"
                                               : "touched")
            << " sample " << sample << " of " << s.name << ", ";
        if (sample < 0) {
            out << -sample << " before the start";
        } else {
            out << sample - count + 1 << " past the end";
        }
        out << " of its block of " << int64_t{count} << (count == 1 ? " sample" : " samples");
        noteFault(text);
        return;
    }
}

} // namespace

Lv2PortBuffer::Lv2PortBuffer(const std::string& name, int32_t capacity)
    : pages(static_cast<size_t>(std::max(capacity, 1) + 2 * margin) * sizeof(float)),
      room(reinterpret_cast<float*>(pages.begin())),
      capacity(static_cast<int32_t>(pages.size() / sizeof(float))) {
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].used) {
            slot = static_cast<int>(i);
            break;
        }
    }
    if (slot < 0) {
        throw std::length_error("more than 64 guarded port buffers at once");
    }
    observeFaults(reportPortFault);
    Slot& s = slots[static_cast<size_t>(slot)];
    s.low = pages.begin() - pageSize();
    s.high = pages.begin() + pages.size() + pageSize();
    const size_t length = std::min(name.size(), sizeof s.name - 1);
    std::memcpy(s.name, name.data(), length);
    s.name[length] = 0;
    place(0, Lv2Placement::Padded);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = true;
}

Lv2PortBuffer::~Lv2PortBuffer() {
    slots[static_cast<size_t>(slot)].used = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

float* Lv2PortBuffer::place(int32_t frames, Lv2Placement placement) {
    count = std::clamp(frames, 0, capacity - 2 * margin);
    std::fill(room, room + capacity, guard);
    start = placement == Lv2Placement::AgainstStart ? room
            : placement == Lv2Placement::Padded     ? room + margin
                                                    : room + (capacity - count);
    Slot& s = slots[static_cast<size_t>(slot)];
    s.start = start;
    s.count = count;
    return start;
}

std::optional<std::string> Lv2PortBuffer::damage() const {
    const auto changed = [](float sample) {
        return std::bit_cast<uint32_t>(sample) != GuardedBuffer::guardTag;
    };
    // Nearest to the block first: the stray write most likely meant.
    for (float* p = start - 1; p >= room; --p) {
        if (changed(*p)) {
            const auto before = start - p;
            return "sample " + std::to_string(-before) + " (" + std::to_string(before) +
                   " before the start of the block)";
        }
    }
    for (float* p = start + count; p < room + capacity; ++p) {
        if (changed(*p)) {
            const auto past = p - (start + count) + 1;
            return "sample " + std::to_string(count + past - 1) + " (" + std::to_string(past) +
                   " past the end of the block)";
        }
    }
    return std::nullopt;
}

} // namespace mpvalidate

/*
 * Gives each port buffer guarded pages and a slot in a file-wide table holding its name and
 * current block, which a fault observer reads to turn a fault inside those pages into a note
 * naming the port. The constructor fills the slot before publishing it; place re-tags the whole
 * room and moves the block for every run; damage scans the tags afterwards; the destructor
 * releases the slot.
 */
#include "lv2/PortBuffer.h"

#include "guard/FaultNote.h"
#include "guard/GuardSlots.h"
#include "guard/GuardedBuffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace mpvalidate {

namespace {

// The live port buffers, for the fault observer.
struct PortName {
    char name[96] = {};
};
GuardSlots<PortName> slots;

// The guard tag's bits seen as a float, so std::fill can write it; samples are compared with it by
// bits only, never as values.
const float guard = std::bit_cast<float>(GuardedBuffer::guardTag);

// Names the port a plug-in touched outside of, for the crash report.
void reportPortFault(const void* address, FaultAccess access) {
    // An address outside every live buffer's pages adds no note.
    const auto* s = slots.find(address);
    if (s == nullptr) {
        return;
    }
    char text[256];
    FaultText out{text, sizeof text};
    out << "run ";
    describeSampleFault(out, address, access, s->start, s->count,
                        [s](FaultText& name) { name << s->name; });
    noteFault(text);
}

} // namespace

Lv2PortBuffer::Lv2PortBuffer(const std::string& name, int32_t capacity)
    : pages(static_cast<size_t>(std::max(capacity, 1) + 2 * margin) * sizeof(float)),
      room(reinterpret_cast<float*>(pages.begin())),
      capacity(static_cast<int32_t>(pages.size() / sizeof(float))) {
    slot = slots.claim(pages, "more than 64 guarded port buffers at once");
    observeFaults(reportPortFault);
    auto& s = slots[slot];
    const size_t length = std::min(name.size(), sizeof s.name - 1);
    std::memcpy(s.name, name.data(), length);
    s.name[length] = 0;
    place(0, Lv2Placement::Padded);
    slots.publish(slot);
}

Lv2PortBuffer::~Lv2PortBuffer() {
    slots.release(slot);
}

float* Lv2PortBuffer::place(int32_t frames, Lv2Placement placement) {
    // If the pages hold exactly 576 floats (64 requested plus two margins of 256), blocks of 0 to
    // 64 frames fit, and AgainstEnd puts a 64-frame block at room + 512, its last sample next to
    // the page after.
    count = std::clamp(frames, 0, capacity - 2 * margin);
    std::fill(room, room + capacity, guard);
    start = placement == Lv2Placement::AgainstStart ? room
            : placement == Lv2Placement::Padded     ? room + margin
                                                    : room + (capacity - count);
    auto& s = slots[slot];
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
            // E.g. a 64-frame block at room + 256: a changed sample at room + 255 is reported as
            // sample -1, one at room + 320 as sample 64.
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

// The live guarded sample blocks of one kind (audio inputs, LV2 port
// buffers), kept where a fault observer can find them: it runs in a signal
// handler, so it may only read plain memory and write into a fixed buffer.
// Each entry spans a block's pages with the inaccessible page on either side
// and says where the block's samples start and how many there are; Extra
// adds what the kind's report names (a pin id, a port name). At most
// `capacity` entries are in use at once.
#pragma once

#include "guard/FaultNote.h"
#include "guard/GuardPages.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace mpvalidate {

template <class Extra> class GuardSlots {
public:
    static constexpr size_t capacity = 64;

    struct Slot : Extra {
        const std::byte* low = nullptr;  // start of the page before
        const std::byte* high = nullptr; // end of the page after
        const float* volatile start = nullptr;
        volatile int32_t count = 0;
        bool used = false;
    };

    // [owner's thread] Takes a free entry for the block in pages and returns
    // its index; throws std::length_error(full) when every entry is in use.
    // The entry is seen by fault observers only after publish.
    int claim(const GuardedPages& pages, const char* full) {
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i].used) {
                Slot& s = slots_[i];
                s.low = pages.begin() - pageSize();
                s.high = pages.begin() + pages.size() + pageSize();
                return static_cast<int>(i);
            }
        }
        throw std::length_error(full);
    }
    void publish(int slot) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots_[static_cast<size_t>(slot)].used = true;
    }
    void release(int slot) {
        slots_[static_cast<size_t>(slot)].used = false;
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    Slot& operator[](int slot) { return slots_[static_cast<size_t>(slot)]; }

    // [signal handler] The entry in use whose pages (guard pages included)
    // hold address, or null.
    const Slot* find(const void* address) const {
        const auto* at = static_cast<const std::byte*>(address);
        for (const Slot& s : slots_) {
            if (s.used && at >= s.low && at < s.high) {
                return &s;
            }
        }
        return nullptr;
    }

private:
    std::array<Slot, capacity> slots_{};
};

// [signal handler] Writes how address lies against a block of count samples
// at start, e.g. "read sample 17 of input pin 1, 1 past the end of its block
// of 17 samples"; nameBlock(out) writes what names the block ("input pin 1").
template <class NameBlock>
void describeSampleFault(FaultText& out, const void* address, FaultAccess access,
                         const float* start, int32_t count, const NameBlock& nameBlock) {
    const int64_t byteOffset =
        static_cast<const std::byte*>(address) - reinterpret_cast<const std::byte*>(start);
    // Rounded down, so a byte just before the first sample is sample -1.
    const int64_t sample = byteOffset >= 0 ? byteOffset / 4 : -((-byteOffset + 3) / 4);
    out << (access == FaultAccess::Read    ? "read"
            : access == FaultAccess::Write ? "wrote"
                                           : "touched")
        << " sample " << sample << " of ";
    nameBlock(out);
    out << ", ";
    if (sample < 0) {
        out << -sample << " before the start";
    } else {
        out << sample - count + 1 << " past the end";
    }
    out << " of its block of " << int64_t{count} << (count == 1 ? " sample" : " samples");
}

} // namespace mpvalidate

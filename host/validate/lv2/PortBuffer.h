// The buffer of one audio or CV port as the LV2 checks hand it to a plug-in:
// room for the largest block and a margin between two inaccessible pages.
// Each run places its block of samples directly against the page after it or
// the page before it, or in the middle of the margin, and fills the rest of
// the room with a guard tag: against a page, a read or write just outside
// the block faults, and the crash report names the port, the sample and the
// block size; a write elsewhere outside the block changes a guard, which
// damage() reports. Not copyable or movable: the fault report finds it by
// address. At most 64 can be alive at once (more throw std::length_error).
#pragma once

#include "guard/GuardPages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mpvalidate {

// Where a block lies in its buffer: directly against the inaccessible page
// after it or before it, or with `margin` samples of room on both sides.
enum class Lv2Placement { AgainstEnd, AgainstStart, Padded };

class Lv2PortBuffer {
public:
    static constexpr int32_t margin = 256;

    // Room for `capacity` samples and the margins; `name` (such as "port `out`") goes into
    // fault reports.
    Lv2PortBuffer(const std::string& name, int32_t capacity);
    ~Lv2PortBuffer();
    Lv2PortBuffer(const Lv2PortBuffer&) = delete;
    Lv2PortBuffer& operator=(const Lv2PortBuffer&) = delete;

    // Places a block of `frames` samples (0 to capacity), every sample of the
    // room set to the guard tag, and returns its start (for 0 frames against
    // a page, the edge of the page: any access faults).
    float* place(int32_t frames, Lv2Placement placement);
    float* block() const { return start; }
    int32_t frames() const { return count; }

    // The first sample outside the block that no longer holds the guard tag,
    // e.g. "sample 64 (1 past the end of the block)", or nothing.
    std::optional<std::string> damage() const;

private:
    GuardedPages pages;
    float* room;
    int32_t capacity;
    float* start = nullptr;
    int32_t count = 0;
    int slot = -1;
};

} // namespace mpvalidate

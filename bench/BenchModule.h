// Driving one converter from a benchmark, through whichever factory made it:
// the input value, event records, and the converter brought into a chosen
// state. Needs nothing but the interface headers, so the benchmarks of the
// built DLL use it as well as those that link the module in.
#pragma once

#include "IMpFactory.h"
#include "IMpPlugin.h"
#include "MpTestHost.h"
#include "MpTimedEvent.h"

#include <cstdint>

namespace bench {

// The input every benchmark converts: 50 ms.
inline constexpr float inputSeconds = 0.05f;

MpTimedEvent valueEvent(int32_t offset, float seconds);
MpTimedEvent initialUpdateEvent(int32_t offset);

// Links events[0 .. count - 1] into the host's list and returns its head.
const MpTimedEvent* chain(MpTimedEvent* events, int32_t count);

// One Quorvale made by factory, its output on buffer, activated. Owns one
// reference and releases it on destruction. Throws std::runtime_error when the
// factory refuses.
class Converter {
public:
    Converter(gmpi::IMpFactory& factory, MpTestHost& host, float* buffer);
    Converter(Converter&& other) noexcept;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    Converter& operator=(Converter&&) = delete;
    ~Converter();

    // Sets the input, then announces the output: every later block renders.
    void startStreaming(int32_t blockSize);
    // Sets the input and lets the countdown run out: later blocks render nothing.
    void spend(int32_t blockSize);

    gmpi::IMpPlugin* module = nullptr;
};

} // namespace bench

// One call a module made to its host, as a recorder behind the driver's
// observer (MpHostObserver.h) keeps it: the test host's calls() and the
// recording host of the tools hold these. A plain value, copied freely;
// it holds no pointer, so it stays valid after the call it records.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

struct MpHostCall {
    enum Kind : int32_t { PinValue, PinStreaming, Sleep, BlockSize, Slot6 };
    // The first bytes of a posted value that are kept; size tells the whole.
    static constexpr int32_t keptBytes = 16;

    Kind kind = PinValue;
    int64_t block = 0;     // the block, counted from 0 (0 from a recorder that counts no blocks)
    int32_t position = 0;  // the position the module gave (PinValue, PinStreaming)
    int64_t sample = 0;    // the block's first sample + position (Sleep: + 0); 0 likewise
    int32_t pinId = -1;    // PinValue, PinStreaming
    int32_t streaming = 0; // PinStreaming: the flag the module passed (1 streams, 0 holds)
    int32_t size = 0;      // PinValue: the byte count the module passed
    std::array<unsigned char, keptBytes> bytes{};

    // The bytes of a posted value that were kept: all of them unless valueCut().
    std::span<const unsigned char> value() const {
        return {bytes.data(), static_cast<std::size_t>(std::clamp(size, 0, keptBytes))};
    }
    bool valueCut() const { return size > keptBytes; }

    // A posted value read as T (float, int32_t, bool, …): the bytes the module
    // passed, which must be exactly sizeof(T) of them; throws otherwise.
    template <class T> T as() const;

    bool operator==(const MpHostCall&) const = default;
};

template <class T> T MpHostCall::as() const {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= keptBytes);
    if (kind != PinValue || size != static_cast<int32_t>(sizeof(T))) {
        throw std::runtime_error("the call is not a posted value of " + std::to_string(sizeof(T)) +
                                 " bytes");
    }
    if constexpr (std::is_same_v<T, bool>) {
        return bytes[0] != 0;
    } else {
        T value;
        std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }
}

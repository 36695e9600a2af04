// Reproducible white noise for test signals: a sample is a pure function of a
// stream key and the sample's index, so any stretch of a signal can be made
// on its own and comes out the same every time, on every platform.
#pragma once

#include <cstdint>

namespace mphost {

// Scrambles the bits of x (a bijection on 64-bit numbers); use it to derive
// stream keys from seeds, pins or block numbers.
constexpr uint64_t mixBits(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Sample `index` of the noise of `stream`: uniform in [-1, 1), a multiple of
// 2^-23, so exactly representable as a float.
constexpr float noiseSample(uint64_t stream, uint64_t index) {
    const uint64_t bits = mixBits(stream + index) >> 40; // 24 bits
    return static_cast<float>(static_cast<int32_t>(bits) - (1 << 23)) / static_cast<float>(1 << 23);
}

} // namespace mphost

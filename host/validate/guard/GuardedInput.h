// The buffer of one audio input pin as the validator hands it to a module. Its
// samples sit directly against an inaccessible page, after the last sample or
// before the first (both when the block fills whole pages), so a module that
// reads outside the block faults instead of reading something by chance; the
// crash report then names the pin, the sample and the block size. Before each
// block it is filled with a test signal: finite, varying from sample to
// sample, and different for every seed, pin and block, so an output that
// follows its input is a real signal and never looks like an unrendered tag.
// Owns its pages. Not copyable or movable: the fault report finds it by
// address.
#pragma once

#include "guard/GuardPages.h"

#include <cstdint>
#include <vector>

namespace mpvalidate {

// Which end of the block touches the inaccessible page.
enum class InputPlacement { AgainstEnd, AgainstStart };

class GuardedInput {
public:
    // Throws std::bad_alloc when the pages cannot be had. At most 64 inputs
    // can be alive at once; more throw std::length_error.
    GuardedInput(int32_t pinId, int32_t samples, InputPlacement placement);
    ~GuardedInput();
    GuardedInput(const GuardedInput&) = delete;
    GuardedInput& operator=(const GuardedInput&) = delete;

    float* data() const { return samples; }
    int32_t size() const { return count; }
    int32_t pin() const { return pinId; }

    // Fills the block with the test signal of this pin for the seed and the
    // block's index, and remembers it.
    void fill(uint64_t seed, uint64_t block);
    // Fills the block with value and remembers it: a still input.
    void fillConstant(float value);
    // Index of the first sample that no longer holds what fill wrote, or -1.
    int32_t firstChanged() const;

private:
    int32_t pinId;
    int32_t count;
    GuardedPages pages;
    float* samples;
    std::vector<float> written;
    int slot = -1;
};

// Sample `index` of the test signal for (seed, pin, block): a multiple of
// 2^-23 in [-1, 1).
float testSignal(uint64_t seed, int32_t pin, uint64_t block, int32_t index);

// Where a fault lands relative to the live inputs, as the crash report says
// it, e.g. "read sample 17 of input pin 1, 1 past the end of its block of 17
// samples"; writes into text (at most capacity bytes, null-terminated) and
// returns false when the address is in none of their guard pages. Safe in a
// signal handler.
bool describeInputFault(const void* address, FaultAccess access, char* text, size_t capacity);

} // namespace mpvalidate

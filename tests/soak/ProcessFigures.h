// What a Linux process holds, for tests that repeat something many times and
// check that the process keeps nothing of it: the heap in use, the resident
// memory, the open file descriptors and the memory mappings.
#pragma once

#include <cstddef>
#include <string>

namespace soak {

struct ProcessFigures {
    size_t heapBytes = 0;     // malloc's bytes in use (mallinfo2)
    size_t residentBytes = 0; // resident set (/proc/self/statm)
    int openFiles = 0;        // entries of /proc/self/fd
    int mappings = 0;         // lines of /proc/self/maps
};

ProcessFigures measureProcess();

// Whether a line of /proc/self/maps names the file: is it still mapped?
bool isMapped(const std::string& path);

// How many cycles a soak test runs: QUORVALE_SOAK_CYCLES from the
// environment, else `fallback`, or a tenth of it under a sanitizer (which
// makes every cycle several times dearer and checks leaks itself at exit).
long soakCycles(long fallback);

// What grew between two measurements beyond the allowance: nothing for the
// descriptors and the mappings, `heapPerCycle` bytes a cycle of heap (plus
// 64 KiB for malloc's own bookkeeping), and 4 MiB of resident memory plus the
// heap's allowance; under a sanitizer only the descriptors. Empty when
// nothing did; else one line per figure.
std::string growth(const ProcessFigures& before, const ProcessFigures& after, long cycles,
                   size_t heapPerCycle);

// Whether this build runs under AddressSanitizer or ThreadSanitizer. Their
// allocators are not malloc's and map memory as they go, so the heap,
// resident and mapping figures are compared only without them; descriptors
// are checked everywhere.
bool sanitized();

} // namespace soak

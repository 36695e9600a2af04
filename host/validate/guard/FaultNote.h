// For fault handlers that know what a check hit: text built without
// allocating, and a way to hand it to the crash report. Both are safe in a
// signal handler (or a vectored exception handler).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpvalidate {

// Appends to a fixed, null-terminated text of `capacity` bytes; what does not
// fit is dropped.
struct FaultText {
    char* out;
    size_t capacity;
    size_t length = 0;

    FaultText& operator<<(const char* s);
    FaultText& operator<<(int64_t n);
};

// Adds text to the progress note of the check's child process, so the crash
// report names it; outside such a child writes it to stderr as a line.
void noteFault(const char* text);

} // namespace mpvalidate

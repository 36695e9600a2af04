/*
 * Builds fault text in a caller-given fixed buffer without the heap, and hands a finished line to
 * appendProgressNote, or to stderr through one raw write when that declines it.
 */
#include "guard/FaultNote.h"

#include "runner/CheckRunner.h"

#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace mpvalidate {

FaultText& FaultText::operator<<(const char* s) {
    // Stops one byte short of capacity so the terminating null always fits; the rest of s is
    // dropped.
    while (*s != 0 && length + 1 < capacity) {
        out[length++] = *s++;
    }
    out[length] = 0;
    return *this;
}

FaultText& FaultText::operator<<(int64_t n) {
    char digits[24];
    int i = 0;
    // Negating in unsigned arithmetic keeps the most negative value exact: -9223372036854775808
    // becomes magnitude 9223372036854775808, which no int64_t holds.
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
        digits[i++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) {
        digits[i++] = '-';
    }
    char reversed[24];
    for (int j = 0; j < i; ++j) {
        reversed[j] = digits[i - 1 - j];
    }
    reversed[i] = 0;
    return *this << static_cast<const char*>(reversed);
}

void noteFault(const char* text) {
    if (appendProgressNote(text)) {
        return;
    }
    char line[512];
    // A capacity one below the array leaves room for the newline that replaces the null
    // terminator.
    FaultText out{line, sizeof line - 1};
    out << text;
    line[out.length] = '\n';
#if defined(_WIN32)
    static_cast<void>(_write(2, line, static_cast<unsigned>(out.length + 1)));
#else
    // Nothing more can be done from a fault handler if stderr is gone.
    static_cast<void>(write(STDERR_FILENO, line, out.length + 1) < 0);
#endif
}

} // namespace mpvalidate

// Memory that sits between two inaccessible pages, so that any access just
// before or just after it faults, and a way to learn where such a fault hit
// before the process dies of it. These are the validator's only
// platform-specific memory operations (POSIX mmap/mprotect and a signal
// handler; Windows VirtualAlloc/VirtualProtect and a vectored exception
// handler).
#pragma once

#include <cstddef>

namespace mpvalidate {

// The size of a memory page, in bytes.
size_t pageSize();

class GuardedPages {
public:
    // At least `bytes` readable and writable bytes (a whole number of pages,
    // at least one), zero-filled, with an inaccessible page directly before
    // and directly after them. Throws std::bad_alloc when the memory cannot
    // be had.
    explicit GuardedPages(size_t bytes);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    // The accessible bytes: [begin(), begin() + size()).
    std::byte* begin() const { return accessible; }
    size_t size() const { return accessibleBytes; }

private:
    std::byte* accessible = nullptr;
    size_t accessibleBytes = 0;
};

enum class FaultAccess { Unknown, Read, Write };

// Called on the faulting thread from inside the signal (or exception)
// handler, with the address the access was made to: it may only do what is
// safe there (no allocation, no locks, no stdio).
using FaultObserver = void (*)(const void* address, FaultAccess access);

// Has observer called for every access fault of this process from now on
// (a later call replaces the observer). Once it returns, the fault takes its
// usual course: the process dies of it, or a handler that was installed
// before (a sanitizer's) reports it.
void observeFaults(FaultObserver observer);

} // namespace mpvalidate

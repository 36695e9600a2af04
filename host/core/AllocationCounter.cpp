/*
 * Replaces every form of global operator new and delete with versions that count each allocation
 * while counting is on. Plain allocations use malloc and free; aligned ones use aligned_alloc, or
 * _aligned_malloc and _aligned_free on Windows. Three atomics shared by every thread hold the
 * on/off switch, the count, and the name of the function behind the first counted allocation.
 * start resets them before switching counting on; stop switches it off and returns the count.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<const char*> first{nullptr};

void* allocate(std::size_t size) {
    mphost::countAllocation("operator new");
    // A zero-size request still allocates 1 byte, so new returns a distinct non-null pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    mphost::countAllocation("operator new");
    const auto align = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, which aligned_alloc requires: size
    // 100 with alignment 64 gives (100 + 63) / 64 * 64 = 128; size 0 gives 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
#ifdef _WIN32
    void* p = _aligned_malloc(rounded, align);
#else
    void* p = std::aligned_alloc(align, rounded);
#endif
    if (p) {
        return p;
    }
    throw std::bad_alloc();
}

// Memory from _aligned_malloc must go back through _aligned_free, so aligned deletes come here
// rather than to free.
void freeAligned(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
} // namespace

namespace mphost {

void startCountingAllocations() {
    // The count and first are reset before counting is switched on, so a new window never shows
    // totals from the previous one.
    allocations = 0;
    first = nullptr;
    counting = true;
}

long stopCountingAllocations() {
    counting = false;
    return allocations.load();
}

const char* firstCountedAllocation() {
    return first.load();
}

void countAllocation(const char* function) {
    if (counting.load(std::memory_order_relaxed)) {
        const char* none = nullptr;
        // The exchange succeeds only while first is null, so it keeps the earliest function and
        // later calls leave it unchanged.
        first.compare_exchange_strong(none, function, std::memory_order_relaxed);
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace mphost

// Exported, so that libraries loaded on Linux bind their operator new to these.
#ifdef _WIN32
#define MP_VISIBLE
#else
#define MP_VISIBLE __attribute__((visibility("default")))
#endif

MP_VISIBLE void* operator new(std::size_t size) {
    return allocate(size);
}
MP_VISIBLE void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms turn a failed allocation's bad_alloc into a null return.
MP_VISIBLE void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
MP_VISIBLE void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Plain deletes call free because allocate took the memory from malloc.
MP_VISIBLE void operator delete(void* p) noexcept {
    std::free(p);
}
MP_VISIBLE void operator delete[](void* p) noexcept {
    std::free(p);
}
MP_VISIBLE void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
MP_VISIBLE void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
MP_VISIBLE void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
MP_VISIBLE void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
MP_VISIBLE void operator delete(void* p, std::align_val_t) noexcept {
    freeAligned(p);
}
MP_VISIBLE void operator delete[](void* p, std::align_val_t) noexcept {
    freeAligned(p);
}
MP_VISIBLE void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    freeAligned(p);
}
MP_VISIBLE void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    freeAligned(p);
}

/*
 * Allocates pages fenced by one no-access page on each side, and routes the process's access
 * faults to a single replaceable observer. On POSIX the mapping starts wholly inaccessible and
 * only the middle is opened; on Windows it starts read-write and the two ends are closed. The
 * fault handler is installed once, on the first observeFaults call; later calls only swap the
 * observer held in an atomic. Neither handler stops the fault: the POSIX one restores the earlier
 * handler so the access faults again there, and the Windows one lets the search continue.
 */
#include "guard/GuardPages.h"

#include <atomic>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace mpvalidate {

namespace {

// Read from inside the handlers; while it is null they report nothing.
std::atomic<FaultObserver> currentObserver{nullptr};

size_t roundUpToPages(size_t bytes) {
    const size_t page = pageSize();
    // Rounds up, and zero bytes still take one page: with 4096-byte pages, 5000 bytes gives 2
    // pages, 8192 bytes.
    const size_t pages = bytes == 0 ? 1 : (bytes + page - 1) / page;
    return pages * page;
}

} // namespace

#if defined(_WIN32)

size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

GuardedPages::GuardedPages(size_t bytes) : accessibleBytes(roundUpToPages(bytes)) {
    const size_t page = pageSize();
    void* base =
        VirtualAlloc(nullptr, accessibleBytes + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) {
        throw std::bad_alloc();
    }
    auto* bytesBase = static_cast<std::byte*>(base);
    DWORD previous = 0;
    if (!VirtualProtect(bytesBase, page, PAGE_NOACCESS, &previous) ||
        !VirtualProtect(bytesBase + page + accessibleBytes, page, PAGE_NOACCESS, &previous)) {
        VirtualFree(base, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    accessible = bytesBase + page;
}

GuardedPages::~GuardedPages() {
    // The base lies one page before the accessible bytes; MEM_RELEASE takes that base with size 0.
    VirtualFree(accessible - pageSize(), 0, MEM_RELEASE);
}

namespace {

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const FaultObserver observer = currentObserver.load();
    if (observer != nullptr && record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
        record->NumberParameters >= 2) {
        const ULONG_PTR kind = record->ExceptionInformation[0];
        const FaultAccess access = kind == 0   ? FaultAccess::Read
                                   : kind == 1 ? FaultAccess::Write
                                               : FaultAccess::Unknown;
        observer(reinterpret_cast<const void*>(record->ExceptionInformation[1]), access);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void observeFaults(FaultObserver observer) {
    // The static runs the install only once; the 1 places the handler first in the chain.
    static const bool installed = AddVectoredExceptionHandler(1, onException) != nullptr;
    static_cast<void>(installed);
    currentObserver.store(observer);
}

#else

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

GuardedPages::GuardedPages(size_t bytes) : accessibleBytes(roundUpToPages(bytes)) {
    const size_t page = pageSize();
    // The whole span, guards included, starts inaccessible; the mprotect below opens only the
    // middle.
    void* base =
        mmap(nullptr, accessibleBytes + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* bytesBase = static_cast<std::byte*>(base);
    if (mprotect(bytesBase + page, accessibleBytes, PROT_READ | PROT_WRITE) != 0) {
        munmap(base, accessibleBytes + 2 * page);
        throw std::bad_alloc();
    }
    accessible = bytesBase + page;
}

GuardedPages::~GuardedPages() {
    // Same base and length as the mmap, so the guard pages are unmapped too.
    munmap(accessible - pageSize(), accessibleBytes + 2 * pageSize());
}

namespace {

struct sigaction previousSegv;
struct sigaction previousBus;

// Read and Write are told apart only on Linux x86-64; elsewhere every fault is Unknown.
FaultAccess accessOf([[maybe_unused]] void* context) {
#if defined(__linux__) && defined(__x86_64__)
    // Bit 1 of the page-fault error code is set for a write.
    const auto* machine = static_cast<const ucontext_t*>(context);
    return (machine->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? FaultAccess::Write : FaultAccess::Read;
#else
    return FaultAccess::Unknown;
#endif
}

void onFault(int signal, siginfo_t* info, void* context) {
    // Hand the signal back to whoever had it before; returning makes the
    // faulting access run again, and fault again, under that handler.
    sigaction(signal, signal == SIGBUS ? &previousBus : &previousSegv, nullptr);
    if (info->si_code <= 0) {
        // Sent (kill, raise), not a fault: nothing runs again, so send it
        // again; it arrives under the old handler once this one returns.
        raise(signal);
        return;
    }
    if (const FaultObserver observer = currentObserver.load()) {
        observer(info->si_addr, accessOf(context));
    }
}

} // namespace

void observeFaults(FaultObserver observer) {
    // Stored before the install so that the very first fault already sees the observer.
    currentObserver.store(observer);
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onFault;
        // SA_SIGINFO supplies si_addr and the machine context; the previous handler is put back by
        // hand in onFault.
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGSEGV, &action, &previousSegv) == 0 &&
               sigaction(SIGBUS, &action, &previousBus) == 0;
    }();
    static_cast<void>(installed);
}

#endif

} // namespace mpvalidate

// Loads and unloads a module DLL over and over, as a host that rescans its
// module folder or adds and removes modules all evening does, and checks that
// the process keeps nothing of it: the next free thread-local-storage index,
// the number of open handles and the private memory stay where they were
// after the first cycles.
//
// Each cycle loads the DLL with LoadLibraryW, finds MP_GetFactory, takes the
// factory, creates the module, gives it a buffer, runs two blocks with a value
// (the second one asleep), releases it and frees the DLL.
//
// Usage: load_soak DLL CYCLES [MODULE_ID]
// Prints the figures every CYCLES/10 cycles; exits 0 when they stayed flat,
// 1 when one grew, 2 on bad arguments or a failed load.
#include "IMpFactory.h"
#include "IMpPlugin.h"
#include "MpEntry.h"
#include "MpResult.h"
#include "MpTimedEvent.h"
#include "RecordingHost.h"
#include "TextConversion.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Figures {
    DWORD tlsIndex;      // the index TlsAlloc hands out next
    uintptr_t handle;    // the handle value the next new handle gets
    SIZE_T privateBytes; // the process's committed private memory
};

// The lowest free slot of a table is what both TlsAlloc and a new handle
// take, so the next one handed out climbs when slots are kept. The private
// memory is summed over the address space, which works where the process
// counters are not kept (wine leaves them at 0).
Figures measure() {
    Figures f{};
    f.tlsIndex = TlsAlloc();
    if (f.tlsIndex != TLS_OUT_OF_INDEXES) {
        TlsFree(f.tlsIndex);
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    f.handle = reinterpret_cast<uintptr_t>(event);
    CloseHandle(event);
    MEMORY_BASIC_INFORMATION region{};
    for (auto* at = static_cast<char*>(nullptr);
         VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            f.privateBytes += region.RegionSize;
        }
        if (static_cast<char*>(region.BaseAddress) + region.RegionSize < at) {
            break;
        }
    }
    return f;
}

void print(const char* when, long cycle, const Figures& f) {
    std::printf("%-8s cycle %6ld: next TLS index %lu, next handle %zu, private memory %zu KiB\n",
                when, cycle, static_cast<unsigned long>(f.tlsIndex), static_cast<size_t>(f.handle),
                static_cast<size_t>(f.privateBytes / 1024));
    std::fflush(stdout);
}

// One load, use and unload; false (with a message) when something failed.
bool cycleOnce(const std::wstring& path, const std::u16string& moduleId) {
    HMODULE library = LoadLibraryW(path.c_str());
    if (library == nullptr) {
        std::fprintf(stderr, "LoadLibraryW failed: error %lu\n",
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    bool ok = false;
    auto entry = reinterpret_cast<MpGetFactoryFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "MP_GetFactory")));
    void* out = nullptr;
    if (entry == nullptr || entry(&out) != mpOk || out == nullptr) {
        std::fprintf(stderr, "no factory from MP_GetFactory\n");
    } else {
        auto* factory = static_cast<gmpi::IMpFactory*>(out);
        mphost::RecordingHost host(64, 16);
        void* made = nullptr;
        if (factory->createModule(moduleId.c_str(), 0, &host, &made) != mpOk || made == nullptr) {
            std::fprintf(stderr, "createModule failed\n");
        } else {
            auto* module = static_cast<gmpi::IMpPlugin*>(made);
            std::array<float, 64> samples{};
            // Pin 1 is the first output of the modules this is run with; an
            // unknown pin would only be refused, which is fine here too.
            module->assignBuffer(1, samples.data());
            module->activate();
            const float seconds = 0.5f;
            MpTimedEvent first[2] = {};
            first[0] = {0, evInitialUpdate, 0, 0, {}, nullptr, &first[1]};
            first[1] = {0, evPinValue, 0, 4, {}, &seconds, nullptr};
            module->processBlock(64, first);
            module->processBlock(64, nullptr);
            ok = module->Release() == 0;
            if (!ok) {
                std::fprintf(stderr, "the module outlived its last Release\n");
            }
        }
    }
    if (!FreeLibrary(library)) {
        std::fprintf(stderr, "FreeLibrary failed: error %lu\n",
                     static_cast<unsigned long>(GetLastError()));
        return false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: load_soak DLL CYCLES [MODULE_ID]\n");
        return 2;
    }
    const std::u16string path16 = mphost::utf8ToUtf16(argv[1]);
    const std::wstring path(path16.begin(), path16.end());
    const long cycles = std::strtol(argv[2], nullptr, 10);
    const std::u16string moduleId = mphost::utf8ToUtf16(argc > 3 ? argv[3] : "Tarnwick Quorvale");
    if (cycles < 20) {
        std::fprintf(stderr, "load_soak: at least 20 cycles\n");
        return 2;
    }

    // The first cycles settle what a first load sets up for good (the
    // loader's and the heap's own tables); the figures after them are the
    // baseline.
    const long settle = 10;
    print("start", 0, measure());
    for (long i = 0; i < settle; ++i) {
        if (!cycleOnce(path, moduleId)) {
            return 2;
        }
    }
    const Figures base = measure();
    print("baseline", settle, base);
    const long step = cycles / 10;
    Figures last = base;
    for (long i = settle; i < cycles; ++i) {
        if (!cycleOnce(path, moduleId)) {
            std::fprintf(stderr, "cycle %ld failed\n", i + 1);
            print("failed", i + 1, measure());
            return 1;
        }
        if ((i + 1) % step == 0 || i + 1 == cycles) {
            last = measure();
            print("after", i + 1, last);
        }
    }

    // Flat means: no TLS index and no handle kept, and private memory within
    // 256 KiB (the heap takes memory in pages and keeps some of what was
    // freed) plus a few bytes a cycle. On x86 the thread library allocates
    // the record of the loading thread and the state of two locks when the
    // DLL registers its unwind tables, out of the DLL's reach at unload:
    // about 260 bytes a cycle, which the x86 allowance of 320 admits. The
    // exception pool that used to stay (19 KB on x86, 71 KB on x64 a cycle)
    // fails either.
#if defined(_WIN64)
    const SIZE_T bytesPerCycle = 16;
#else
    const SIZE_T bytesPerCycle = 320;
#endif
    const SIZE_T memoryMargin = 256 * 1024 + bytesPerCycle * static_cast<SIZE_T>(cycles);
    bool flat = true;
    if (last.tlsIndex != base.tlsIndex) {
        std::printf("LEAK: the next TLS index went from %lu to %lu\n",
                    static_cast<unsigned long>(base.tlsIndex),
                    static_cast<unsigned long>(last.tlsIndex));
        flat = false;
    }
    if (last.handle > base.handle + 64) {
        std::printf("LEAK: the next handle went from %zu to %zu\n",
                    static_cast<size_t>(base.handle), static_cast<size_t>(last.handle));
        flat = false;
    }
    if (last.privateBytes > base.privateBytes + memoryMargin) {
        std::printf("LEAK: private memory went from %zu to %zu KiB\n",
                    static_cast<size_t>(base.privateBytes / 1024),
                    static_cast<size_t>(last.privateBytes / 1024));
        flat = false;
    }
    if (flat) {
        std::printf("flat over %ld cycles\n", cycles);
    }
    return flat ? 0 : 1;
}

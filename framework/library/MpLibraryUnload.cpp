// What a Windows module library gives back when the host unloads it.
// mp_add_module_library links it into every DLL and makes MpLibraryEntry the
// DLL's entry point.
//
// A module DLL carries its own copy of the compiler's runtime (libstdc++,
// libgcc, winpthreads, the mingw-w64 C runtime), and that runtime is written
// for programs, which end with the process. Loaded and unloaded over and over
// by one process, it kept something every time:
//
// - winpthreads takes a thread-local-storage index for its record of each
//   thread the first time a thread calls into it, and adopts the calling
//   thread with a record of its own holding a duplicate of the thread's
//   handle. On x86 the runtime registers the DLL's unwind tables at load
//   under a pthread_once, so the loading thread was adopted on every load:
//   one TLS index and two handles per load and unload, and the process runs
//   out of TLS indexes after about 1,000 cycles. Neither the index nor the
//   record is given back at unload. On x64 the same happens once a module
//   throws or uses thread_local storage.
// - libstdc++ allocates the emergency pool for exceptions thrown when memory
//   is out (about 71 KB on x64, 19 KB on x86) at load and never frees it.
//
// MpLibraryEntry runs the runtime's own entry and then, when the DLL is being
// unloaded (FreeLibrary; not at process exit, when everything goes anyway),
// gives these back: the unloading thread leaves the DLL as if it ended (the
// DLL's thread-detach callbacks run for it, so winpthreads closes its handles
// and drops its record), every TLS index the DLL's code took is freed, and the
// exception pool is freed. Once the runtime's entry has returned from unload,
// no code of the DLL runs again, so nothing uses what was given back.
//
// Threads other than the unloading one that called into winpthreads and are
// still running at unload keep their record (memory and a handle) until the
// process ends; their TLS slot goes with the index.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace __gnu_cxx {
// libstdc++: frees the emergency exception pool.
void __freeres() noexcept;
} // namespace __gnu_cxx

extern "C" {
// The mingw-w64 C runtime's DLL entry point.
BOOL WINAPI DllMainCRTStartup(HANDLE dll, DWORD reason, LPVOID reserved);
}

namespace {

// The TLS indexes the DLL's code has taken, so that unload can free them.
// The runtime takes one or two; past the table's end an index is not
// recorded and stays taken, as it did before.
constexpr int maxIndexes = 16;
std::atomic<DWORD> takenIndexes[maxIndexes];
std::atomic<int> takenCount{0};

using TlsAllocFunction = DWORD(WINAPI*)();

// [any thread, inside the runtime] TlsAlloc as the DLL's code sees it: the
// system's TlsAlloc, with each index it hands out recorded. No static local
// and no runtime call here, since the runtime calls it with its own locks held.
DWORD WINAPI recordedTlsAlloc() {
    // The system's own TlsAlloc, looked up by name: the import slot the
    // linker would have filled is the one below.
    const auto system = reinterpret_cast<TlsAllocFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "TlsAlloc")));
    if (system == nullptr) {
        return TLS_OUT_OF_INDEXES;
    }
    const DWORD index = system();
    if (index != TLS_OUT_OF_INDEXES) {
        const int slot = takenCount.fetch_add(1);
        if (slot < maxIndexes) {
            takenIndexes[slot].store(index);
        }
    }
    return index;
}

// Runs the DLL's TLS callbacks (its image's TLS directory) for the calling
// thread with `reason`. dll is the module handle, the address of the image.
void runTlsCallbacks(HANDLE dll, DWORD reason) {
    auto* base = static_cast<unsigned char*>(dll);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
    if (entry.VirtualAddress == 0 || entry.Size == 0) {
        return;
    }
    const auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + entry.VirtualAddress);
    auto* const* callback = reinterpret_cast<PIMAGE_TLS_CALLBACK const*>(tls->AddressOfCallBacks);
    for (; callback != nullptr && *callback != nullptr; ++callback) {
        (*callback)(dll, reason, nullptr);
    }
}

// [the unloading thread, after the runtime's unload] Gives back what the
// runtime kept for the process.
void giveBack(HANDLE dll) {
    runTlsCallbacks(dll, DLL_THREAD_DETACH);
    const int taken = takenCount.load();
    for (int i = 0; i < taken && i < maxIndexes; ++i) {
        TlsFree(takenIndexes[i].load());
    }
    takenCount.store(0);
    __gnu_cxx::__freeres();
}

} // namespace

extern "C" {

// Every call the DLL's code makes to TlsAlloc goes through the import slot of
// that name; defining the slot here makes it recordedTlsAlloc. (On x86 the
// name carries the __stdcall decoration.)
#if defined(_WIN64)
TlsAllocFunction mpTlsAllocSlot __asm__("__imp_TlsAlloc") = recordedTlsAlloc;
#else
TlsAllocFunction mpTlsAllocSlot __asm__("__imp__TlsAlloc@0") = recordedTlsAlloc;
#endif

// [loader, with the loader lock held] The DLL's entry point: the runtime's,
// then, when FreeLibrary unloads the DLL (reserved is null), giveBack.
BOOL WINAPI MpLibraryEntry(HANDLE dll, DWORD reason, LPVOID reserved) {
    const BOOL result = DllMainCRTStartup(dll, reason, reserved);
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        giveBack(dll);
    }
    return result;
}

} // extern "C"

// The stand-ins for the allocators a DLL imports, placed in its import
// address table: one slot per imported function, found through the import
// lookup table, which keeps the names after the loader has bound the slots.
#include "allocation/AllocationImports.h"

#include "AllocationCounter.h"
#include "runner/Check.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mpvalidate {

namespace {

// A stand-in of the given calling convention: counts the call, then calls the
// function its slot held before. key is an identifier for the import name.
#define MP_COUNTED(key, name, convention, R, params, args)                                         \
    void* real_##key = nullptr;                                                                    \
    R convention counted_##key params {                                                            \
        mphost::countAllocation(name);                                                             \
        return reinterpret_cast<R(convention*) params>(real_##key) args;                           \
    }

// The C runtime (msvcrt.dll, ucrtbase.dll and its api-ms-win-crt sets).
MP_COUNTED(malloc, "malloc", , void*, (size_t size), (size))
MP_COUNTED(calloc, "calloc", , void*, (size_t count, size_t size), (count, size))
MP_COUNTED(realloc, "realloc", , void*, (void* p, size_t size), (p, size))
MP_COUNTED(recalloc, "_recalloc", , void*, (void* p, size_t count, size_t size), (p, count, size))
MP_COUNTED(mallocBase, "_malloc_base", , void*, (size_t size), (size))
MP_COUNTED(callocBase, "_calloc_base", , void*, (size_t count, size_t size), (count, size))
MP_COUNTED(reallocBase, "_realloc_base", , void*, (void* p, size_t size), (p, size))
MP_COUNTED(alignedMalloc, "_aligned_malloc", , void*, (size_t size, size_t alignment),
           (size, alignment))
MP_COUNTED(alignedRealloc, "_aligned_realloc", , void*, (void* p, size_t size, size_t alignment),
           (p, size, alignment))
MP_COUNTED(alignedOffsetMalloc, "_aligned_offset_malloc", , void*,
           (size_t size, size_t alignment, size_t offset), (size, alignment, offset))
// operator new from a C++ runtime DLL: plain, nothrow (a reference, passed as
// a pointer) and aligned, as GNU and Microsoft compilers name them.
MP_COUNTED(newGnu, "operator new", , void*, (size_t size), (size))
MP_COUNTED(newArrayGnu, "operator new", , void*, (size_t size), (size))
MP_COUNTED(newNothrowGnu, "operator new", , void*, (size_t size, const void* tag), (size, tag))
MP_COUNTED(newArrayNothrowGnu, "operator new", , void*, (size_t size, const void* tag), (size, tag))
MP_COUNTED(newAlignedGnu, "operator new", , void*, (size_t size, size_t alignment),
           (size, alignment))
MP_COUNTED(newArrayAlignedGnu, "operator new", , void*, (size_t size, size_t alignment),
           (size, alignment))
MP_COUNTED(newMicrosoft, "operator new", , void*, (size_t size), (size))
MP_COUNTED(newArrayMicrosoft, "operator new", , void*, (size_t size), (size))
// The Windows allocators (kernel32.dll, ntdll.dll, ole32.dll).
MP_COUNTED(heapAlloc, "HeapAlloc", WINAPI, LPVOID, (HANDLE heap, DWORD flags, SIZE_T size),
           (heap, flags, size))
MP_COUNTED(heapReAlloc, "HeapReAlloc", WINAPI, LPVOID,
           (HANDLE heap, DWORD flags, LPVOID p, SIZE_T size), (heap, flags, p, size))
MP_COUNTED(rtlAllocateHeap, "RtlAllocateHeap", WINAPI, PVOID,
           (PVOID heap, ULONG flags, SIZE_T size), (heap, flags, size))
MP_COUNTED(rtlReAllocateHeap, "RtlReAllocateHeap", WINAPI, PVOID,
           (PVOID heap, ULONG flags, PVOID p, SIZE_T size), (heap, flags, p, size))
MP_COUNTED(virtualAlloc, "VirtualAlloc", WINAPI, LPVOID,
           (LPVOID at, SIZE_T size, DWORD type, DWORD protection), (at, size, type, protection))
MP_COUNTED(virtualAllocEx, "VirtualAllocEx", WINAPI, LPVOID,
           (HANDLE process, LPVOID at, SIZE_T size, DWORD type, DWORD protection),
           (process, at, size, type, protection))
MP_COUNTED(localAlloc, "LocalAlloc", WINAPI, HLOCAL, (UINT flags, SIZE_T size), (flags, size))
MP_COUNTED(localReAlloc, "LocalReAlloc", WINAPI, HLOCAL, (HLOCAL p, SIZE_T size, UINT flags),
           (p, size, flags))
MP_COUNTED(globalAlloc, "GlobalAlloc", WINAPI, HGLOBAL, (UINT flags, SIZE_T size), (flags, size))
MP_COUNTED(globalReAlloc, "GlobalReAlloc", WINAPI, HGLOBAL, (HGLOBAL p, SIZE_T size, UINT flags),
           (p, size, flags))
MP_COUNTED(coTaskMemAlloc, "CoTaskMemAlloc", WINAPI, LPVOID, (SIZE_T size), (size))
MP_COUNTED(coTaskMemRealloc, "CoTaskMemRealloc", WINAPI, LPVOID, (LPVOID p, SIZE_T size), (p, size))
#undef MP_COUNTED

struct StandIn {
    const char* importName;
    void* replacement;
    void** real;
};

#define MP_STAND_IN(name, key)                                                                     \
    { name, reinterpret_cast<void*>(counted_##key), &real_##key }
const StandIn standIns[] = {
    MP_STAND_IN("malloc", malloc),
    MP_STAND_IN("calloc", calloc),
    MP_STAND_IN("realloc", realloc),
    MP_STAND_IN("_recalloc", recalloc),
    MP_STAND_IN("_malloc_base", mallocBase),
    MP_STAND_IN("_calloc_base", callocBase),
    MP_STAND_IN("_realloc_base", reallocBase),
    MP_STAND_IN("_aligned_malloc", alignedMalloc),
    MP_STAND_IN("_aligned_realloc", alignedRealloc),
    MP_STAND_IN("_aligned_offset_malloc", alignedOffsetMalloc),
#if defined(_WIN64)
    MP_STAND_IN("_Znwy", newGnu),
    MP_STAND_IN("_Znay", newArrayGnu),
    MP_STAND_IN("_ZnwyRKSt9nothrow_t", newNothrowGnu),
    MP_STAND_IN("_ZnayRKSt9nothrow_t", newArrayNothrowGnu),
    MP_STAND_IN("_ZnwySt11align_val_t", newAlignedGnu),
    MP_STAND_IN("_ZnaySt11align_val_t", newArrayAlignedGnu),
    MP_STAND_IN("??2@YAPEAX_K@Z", newMicrosoft),
    MP_STAND_IN("??_U@YAPEAX_K@Z", newArrayMicrosoft),
#else
    MP_STAND_IN("_Znwj", newGnu),
    MP_STAND_IN("_Znaj", newArrayGnu),
    MP_STAND_IN("_ZnwjRKSt9nothrow_t", newNothrowGnu),
    MP_STAND_IN("_ZnajRKSt9nothrow_t", newArrayNothrowGnu),
    MP_STAND_IN("_ZnwjSt11align_val_t", newAlignedGnu),
    MP_STAND_IN("_ZnajSt11align_val_t", newArrayAlignedGnu),
    MP_STAND_IN("??2@YAPAXI@Z", newMicrosoft),
    MP_STAND_IN("??_U@YAPAXI@Z", newArrayMicrosoft),
#endif
    MP_STAND_IN("HeapAlloc", heapAlloc),
    MP_STAND_IN("HeapReAlloc", heapReAlloc),
    MP_STAND_IN("RtlAllocateHeap", rtlAllocateHeap),
    MP_STAND_IN("RtlReAllocateHeap", rtlReAllocateHeap),
    MP_STAND_IN("VirtualAlloc", virtualAlloc),
    MP_STAND_IN("VirtualAllocEx", virtualAllocEx),
    MP_STAND_IN("LocalAlloc", localAlloc),
    MP_STAND_IN("LocalReAlloc", localReAlloc),
    MP_STAND_IN("GlobalAlloc", globalAlloc),
    MP_STAND_IN("GlobalReAlloc", globalReAlloc),
    MP_STAND_IN("CoTaskMemAlloc", coTaskMemAlloc),
    MP_STAND_IN("CoTaskMemRealloc", coTaskMemRealloc),
};
#undef MP_STAND_IN

const StandIn* standInFor(const char* name) {
    for (const StandIn& s : standIns) {
        if (std::strcmp(s.importName, name) == 0) {
            return &s;
        }
    }
    return nullptr;
}

// Writes value into slot, whatever the protection of its page, and restores that.
bool write(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) {
        return false;
    }
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof(void*), old, &ignored);
    return true;
}

} // namespace

// The loaded image is found by address; its file is not read.
CountedAllocationImports::CountedAllocationImports(const std::filesystem::path&,
                                                   const void* inside) {
    HMODULE module = nullptr;
    require(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(inside), &module) != 0,
            "cannot find the loaded library in memory");
    // The loaded image has the layout of this program's own architecture.
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT ||
        imports.VirtualAddress == 0) {
        return;
    }
    for (auto* dll =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        // Without a lookup table the names were overwritten when the slots were bound.
        if (dll->OriginalFirstThunk == 0) {
            continue;
        }
        const auto* lookup =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            const StandIn* standIn = standInFor(name);
            if (standIn == nullptr) {
                continue;
            }
            auto** slot = reinterpret_cast<void**>(&slots->u1.Function);
            if (*standIn->real == nullptr) {
                *standIn->real = *slot;
            }
            // A slot bound to another runtime's function of the same name than
            // the one already forwarded to stays as it is, rather than be
            // passed on to the wrong heap.
            if (*slot != *standIn->real) {
                continue;
            }
            if (!write(slot, standIn->replacement)) {
                // The destructor does not run for an object whose constructor
                // throws: put back what was changed so far.
                for (const Patch& done : patches) {
                    write(done.slot, done.original);
                }
                throw CheckFailure(std::string("cannot change the import slot of ") + name);
            }
            patches.push_back({slot, *standIn->real, false});
            names.emplace_back(name);
        }
    }
}

CountedAllocationImports::~CountedAllocationImports() {
    for (const Patch& patch : patches) {
        write(patch.slot, patch.original);
    }
}

} // namespace mpvalidate

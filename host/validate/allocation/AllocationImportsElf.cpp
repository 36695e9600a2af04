// The stand-ins for the C allocator on ELF platforms, placed in the slots of
// the library's global offset table that its relocation table binds to them.
#include "allocation/AllocationImports.h"

#include "AllocationCounter.h"
#include "allocation/ImportSlots.h"

#include <cstddef>

namespace mpvalidate {

namespace {

// A stand-in: counts the call, then calls the function its slot held before.
#define MP_COUNTED(name, R, params, args)                                                          \
    void* real_##name = nullptr;                                                                   \
    R counted_##name params {                                                                      \
        mphost::countAllocation(#name);                                                            \
        return reinterpret_cast<R(*) params>(real_##name) args;                                    \
    }

// Each line defines real_<name>, which redirectImportSlots sets from the first slot it finds bound
// to that name, and counted_<name>, which counts the call under the plain function name and then
// calls through real_<name>.
MP_COUNTED(malloc, void*, (size_t size), (size))
MP_COUNTED(calloc, void*, (size_t count, size_t size), (count, size))
MP_COUNTED(realloc, void*, (void* p, size_t size), (p, size))
MP_COUNTED(reallocarray, void*, (void* p, size_t count, size_t size), (p, count, size))
MP_COUNTED(aligned_alloc, void*, (size_t alignment, size_t size), (alignment, size))
MP_COUNTED(posix_memalign, int, (void** out, size_t alignment, size_t size), (out, alignment, size))
MP_COUNTED(memalign, void*, (size_t alignment, size_t size), (alignment, size))
MP_COUNTED(valloc, void*, (size_t size), (size))
MP_COUNTED(pvalloc, void*, (size_t size), (size))
#undef MP_COUNTED

#define MP_STAND_IN(name)                                                                          \
    { #name, reinterpret_cast < void*>(counted_##name), &real_##name }
const ImportStandIn standIns[] = {
    MP_STAND_IN(malloc),       MP_STAND_IN(calloc),        MP_STAND_IN(realloc),
    MP_STAND_IN(reallocarray), MP_STAND_IN(aligned_alloc), MP_STAND_IN(posix_memalign),
    MP_STAND_IN(memalign),     MP_STAND_IN(valloc),        MP_STAND_IN(pvalloc),
};
#undef MP_STAND_IN

} // namespace

// The nine-entry standIns array converts to the span that redirectImportSlots takes; if the
// constructor throws, redirectImportSlots has already put back every slot it changed.
CountedAllocationImports::CountedAllocationImports(const std::filesystem::path& file,
                                                   const void* inside)
    : patches(redirectImportSlots(file, inside, standIns, names)) {}

// The slots lie inside the library's mapped image, so this must run before the library unloads; a
// slot whose page cannot be made writable again stays redirected.
CountedAllocationImports::~CountedAllocationImports() {
    restoreImportSlots(patches);
}

} // namespace mpvalidate

// Makes the allocations of a module library that links its C and C++ runtime
// into itself visible to the allocation counter: while an object of this class
// lives, the library's import slots for allocation functions point to
// stand-ins that count each call (countAllocation) and pass it on to the
// function the slot held before. The slots are those of the ELF relocation
// table (the C allocator's malloc family) or of the DLL's import address table
// (the C runtime's malloc family and operator new, and the Windows heap,
// local, global, COM task and virtual-memory allocators).
//
// What this cannot see: an allocator that the library reaches without an
// import slot of its own (a function pointer from dlsym or GetProcAddress, a
// system call, a DLL loaded later), or memory that another library allocates
// on its behalf inside a function that is not an allocator.
#pragma once

#include "ModuleLibrary.h"
#include "allocation/ImportSlots.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mpvalidate {

class CountedAllocationImports {
public:
    // Redirects the slots of the loaded library `file` (the file it was loaded
    // from), which holds the code at `inside` (any function of it) and must
    // stay loaded while this object lives. Throws CheckFailure when the
    // library's tables cannot be read or changed.
    CountedAllocationImports(const std::filesystem::path& file, const void* inside);
    // The same for a module library loaded by the host.
    explicit CountedAllocationImports(const mphost::ModuleLibrary& library)
        : CountedAllocationImports(library.path(), reinterpret_cast<const void*>(library.entry())) {
    }
    // Puts every slot back as it was.
    ~CountedAllocationImports();
    CountedAllocationImports(const CountedAllocationImports&) = delete;
    CountedAllocationImports& operator=(const CountedAllocationImports&) = delete;

    // The names of the imports redirected, one per slot.
    const std::vector<std::string>& redirected() const { return names; }

private:
    using Patch = ImportSlotPatch;

    // names first: the ELF constructor fills it while making patches.
    std::vector<std::string> names;
    std::vector<Patch> patches;
};

} // namespace mpvalidate

// Import slots of a loaded library pointed at stand-ins, the mechanism behind
// the allocation and lock counts: a slot that the library's relocation table
// (ELF) binds to a named function gets the stand-in's address, and the
// stand-in passes each call on to the function the slot held before, which it
// finds in `real`. The caller keeps the patches and puts them back with
// restoreImportSlots before the library unloads. The functions are ELF's
// (Linux); the patch record is also that of a DLL's import address table.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mpvalidate {

// One slot changed: where it lies, what it held, and whether its page is
// read-only apart from the moments of change.
struct ImportSlotPatch {
    void** slot;
    void* original;
    bool readOnly;
};

// A function to redirect: its name, the stand-in, and where the stand-in
// finds the function it forwards to (set from the first slot seen, shared by
// every library redirected in the process).
struct ImportStandIn {
    const char* name;
    void* replacement;
    void** real;
};

// Redirects every slot of the loaded library `file` (holding the code at
// `inside`, any function of it) that is bound to one of `standIns`, and adds
// each function's name to `names`, once per slot. A slot bound to another
// function of the same name than the one already forwarded to (a second
// runtime) stays as it is. Throws CheckFailure, with every slot put back,
// when the library's tables cannot be read or a slot cannot be changed.
std::vector<ImportSlotPatch> redirectImportSlots(const std::filesystem::path& file,
                                                 const void* inside,
                                                 std::span<const ImportStandIn> standIns,
                                                 std::vector<std::string>& names);

// Puts the original pointers back into the slots.
void restoreImportSlots(const std::vector<ImportSlotPatch>& patches);

} // namespace mpvalidate

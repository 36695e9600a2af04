// The import slots of a loaded ELF library: the global offset table entries
// that its relocation tables bind to named functions, found through the file's
// section tables and checked against the segments the loader mapped.
#include "allocation/ImportSlots.h"

#include "ElfFile.h"
#include "HostError.h"
#include "runner/Check.h"

#include <dlfcn.h>
#include <elf.h>
#include <gelf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace mpvalidate {

namespace {

#if defined(__x86_64__)
// Jump-slot relocations bind the procedure linkage table's entries, and GLOB_DAT ones bind
// pointers taken to a function's address, so both kinds of slot are redirected.
constexpr unsigned slotRelocation = R_X86_64_JUMP_SLOT;
constexpr unsigned pointerRelocation = R_X86_64_GLOB_DAT;
#elif defined(__i386__)
constexpr unsigned slotRelocation = R_386_JMP_SLOT;
constexpr unsigned pointerRelocation = R_386_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned slotRelocation = R_AARCH64_JUMP_SLOT;
constexpr unsigned pointerRelocation = R_AARCH64_GLOB_DAT;
#else
#error "the relocation types of this processor are not known"
#endif

// Exact-name linear search; a name listed twice uses its first entry.
const ImportStandIn* standInFor(std::span<const ImportStandIn> standIns, const char* name) {
    for (const ImportStandIn& s : standIns) {
        if (std::strcmp(s.name, name) == 0) {
            return &s;
        }
    }
    return nullptr;
}

// A half-open range [start, end); holds checks at <= end first so that end - at cannot wrap. For
// start 0x1000 and end 0x1010, an 8-byte slot at 0x1008 fits, but one at 0x100C does not.
struct AddressRange {
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool holds(uintptr_t at, size_t size) const {
        return at >= start && at <= end && end - at >= size;
    }
};

// Where the loaded library lies in memory: its loaded segments, and the part
// that the loader makes read-only after relocation.
struct LoadedImage {
    uintptr_t loadAddress;
    std::vector<AddressRange> segments;
    // Stays (0, 0) without a PT_GNU_RELRO header, so holds is false for every address and no slot
    // counts as read-only.
    AddressRange relro;

    // Whether a pointer-sized slot at `at` lies inside one loaded segment:
    // the section tables that name the slots come from the file, which need
    // not agree with what the loader mapped.
    bool holdsSlot(uintptr_t at) const {
        return std::any_of(segments.begin(), segments.end(),
                           [at](const AddressRange& s) { return s.holds(at, sizeof(void*)); });
    }
};

// Returns 0 to skip each object whose load bias differs. On a match it records the PT_LOAD
// segments and the relro range, offset by the bias, and returns 1 to end the walk.
int findImage(dl_phdr_info* info, size_t, void* data) {
    auto* image = static_cast<LoadedImage*>(data);
    if (info->dlpi_addr != image->loadAddress) {
        return 0;
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const AddressRange range{info->dlpi_addr + header.p_vaddr,
                                 info->dlpi_addr + header.p_vaddr + header.p_memsz};
        if (header.p_type == PT_LOAD) {
            image->segments.push_back(range);
        } else if (header.p_type == PT_GNU_RELRO) {
            image->relro = range;
        }
    }
    return 1;
}

// The mask works because the page size is a power of two; with 4096, 0x7f0012345678 becomes
// 0x7f0012345000.
uintptr_t pageOf(const void* address) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<uintptr_t>(address) & ~(page - 1);
}

// Covers every page the slot's bytes touch: one page, or two when the slot straddles a page
// boundary. Returns whether mprotect succeeded.
bool protect(void** slot, int protection) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = pageOf(slot);
    const uintptr_t last = pageOf(reinterpret_cast<char*>(slot) + sizeof(void*) - 1);
    return mprotect(reinterpret_cast<void*>(first), last - first + page, protection) == 0;
}

} // namespace

// A slot outside relro keeps its page read-write afterwards; a slot whose page cannot be made
// writable is left as it is.
void restoreImportSlots(const std::vector<ImportSlotPatch>& patches) {
    for (const ImportSlotPatch& patch : patches) {
        if (protect(patch.slot, PROT_READ | PROT_WRITE)) {
            *patch.slot = patch.original;
            if (patch.readOnly) {
                protect(patch.slot, PROT_READ);
            }
        }
    }
}

// Slots come from the file's relocation sections, and each file offset is moved by l_addr to its
// address in the loaded image.
std::vector<ImportSlotPatch> redirectImportSlots(const std::filesystem::path& file,
                                                 const void* inside,
                                                 std::span<const ImportStandIn> standIns,
                                                 std::vector<std::string>& names) {
    std::vector<ImportSlotPatch> patches;
    Dl_info info;
    link_map* map = nullptr;
    // RTLD_DL_LINKMAP makes dladdr1 return the link_map of the object that contains inside.
    require(dladdr1(inside, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
                map != nullptr,
            "cannot find the loaded library in memory");
    LoadedImage image{map->l_addr, {}, {}};
    // If no object has that bias, segments stays empty, so holdsSlot rejects every slot and
    // nothing is redirected.
    dl_iterate_phdr(findImage, &image);

    std::unique_ptr<mphost::ElfFile> opened;
    try {
        opened = std::make_unique<mphost::ElfFile>(file);
    } catch (const mphost::HostError& error) {
        throw CheckFailure(error.what());
    }
    Elf* const elf = opened->elf();
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr ||
            (header.sh_type != SHT_RELA && header.sh_type != SHT_REL)) {
            continue;
        }
        // sh_link names the relocation section's symbol table; only sections against the dynamic
        // symbol table are used.
        Elf_Scn* symbolSection = elf_getscn(elf, header.sh_link);
        GElf_Shdr symbolHeader;
        if (symbolSection == nullptr || gelf_getshdr(symbolSection, &symbolHeader) == nullptr ||
            symbolHeader.sh_type != SHT_DYNSYM) {
            continue;
        }
        Elf_Data* relocations = elf_getdata(section, nullptr);
        Elf_Data* symbols = elf_getdata(symbolSection, nullptr);
        // A zero entry size would make the division below divide by zero.
        if (relocations == nullptr || symbols == nullptr || header.sh_entsize == 0) {
            continue;
        }
        const size_t count = header.sh_size / header.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Rela entry;
            // REL entries carry no addend, so only the offset and info are copied, and the addend
            // is never read.
            if (header.sh_type == SHT_RELA) {
                if (gelf_getrela(relocations, static_cast<int>(i), &entry) == nullptr) {
                    continue;
                }
            } else {
                GElf_Rel plain;
                if (gelf_getrel(relocations, static_cast<int>(i), &plain) == nullptr) {
                    continue;
                }
                entry.r_offset = plain.r_offset;
                entry.r_info = plain.r_info;
            }
            const auto type = static_cast<unsigned>(GELF_R_TYPE(entry.r_info));
            GElf_Sym symbol;
            if ((type != slotRelocation && type != pointerRelocation) ||
                gelf_getsym(symbols, static_cast<int>(GELF_R_SYM(entry.r_info)), &symbol) ==
                    nullptr) {
                continue;
            }
            // The names lie in the string table named by the symbol table's own sh_link.
            const char* name = elf_strptr(elf, symbolHeader.sh_link, symbol.st_name);
            const ImportStandIn* standIn = name != nullptr ? standInFor(standIns, name) : nullptr;
            if (standIn == nullptr) {
                continue;
            }
            const uintptr_t at = map->l_addr + entry.r_offset;
            // The offset comes from the file, so an address outside every mapped segment is never
            // written.
            if (!image.holdsSlot(at)) {
                continue;
            }
            auto** slot = reinterpret_cast<void**>(at);
            if (*standIn->real == nullptr) {
                *standIn->real = *slot;
            }
            // A slot bound to another function of the same name than the one
            // already forwarded to stays as it is, rather than be passed on wrongly.
            if (*slot != *standIn->real) {
                continue;
            }
            // A slot in relro was made read-only by the loader after relocation, so it is
            // write-protected again after the change.
            const bool readOnly = image.relro.holds(at, 1);
            if (!protect(slot, PROT_READ | PROT_WRITE)) {
                // The destructor does not run for an object whose constructor
                // throws: put back what was changed so far.
                restoreImportSlots(patches);
                throw CheckFailure(std::string("cannot make the slot of ") + name + " writable");
            }
            // The original is recorded before the overwrite, so a later failure can restore this
            // slot too.
            patches.push_back({slot, *slot, readOnly});
            *slot = standIn->replacement;
            if (readOnly) {
                protect(slot, PROT_READ);
            }
            names.emplace_back(name);
        }
    }
    return patches;
}

} // namespace mpvalidate

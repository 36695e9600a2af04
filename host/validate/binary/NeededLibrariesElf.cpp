/*
 * Lists the DT_NEEDED names of an ELF file by opening it with ElfFile and walking every
 * SHT_DYNAMIC section through libelf, in entry order. ElfFile errors become CheckFailure. An
 * unreadable section or a name outside its string table fails the check instead of being skipped.
 */
#include "binary/NeededLibraries.h"

#include "ElfFile.h"
#include "HostError.h"
#include "runner/Check.h"

#include <gelf.h>

#include <algorithm>
#include <memory>

namespace mpvalidate {

std::vector<std::string> neededLibraries(const std::filesystem::path& file) {
    std::unique_ptr<mphost::ElfFile> opened;
    try {
        opened = std::make_unique<mphost::ElfFile>(file);
    } catch (const mphost::HostError& error) {
        throw CheckFailure(error.what());
    }
    Elf* const elf = opened->elf();
    std::vector<std::string> names;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNAMIC) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        require(data != nullptr && header.sh_entsize > 0,
                "the dynamic section of " + file.filename().string() + " cannot be read");
        // The count is bounded by both the header and the data libelf returned, so gelf_getdyn
        // stays inside the buffer.
        const size_t count = std::min(header.sh_size, data->d_size) / header.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Dyn entry;
            // The walk stops at the first DT_NULL or unreadable entry; later slots are never read.
            if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr ||
                entry.d_tag == DT_NULL) {
                break;
            }
            if (entry.d_tag == DT_NEEDED) {
                // The section's sh_link names its string table, and d_val is the name's offset in
                // it.
                const char* name = elf_strptr(elf, header.sh_link, entry.d_un.d_val);
                require(name != nullptr, "a needed library of " + file.filename().string() +
                                             " has a name outside its string table");
                names.emplace_back(name);
            }
        }
    }
    // A file with no dynamic section yields an empty list, not a failure.
    return names;
}

} // namespace mpvalidate

/*
 * Finds the section named ".gmpxml" in an opened ELF file and returns its contents as text. It
 * returns none when no such section exists. It throws HostError when the file has no section-name
 * table.
 */
#include "ElfDescription.h"

#include "HostError.h"

#include <gelf.h>

#include <cstring>

namespace mphost {

std::optional<std::string> readDescriptionSection(const ElfFile& file) {
    size_t namesIndex = 0;
    // Section names are looked up in the string table whose index this returns.
    if (elf_getshdrstrndx(file.elf(), &namesIndex) != 0) {
        throw HostError("'" + file.name() + "' has no section names: " + elf_errmsg(-1));
    }
    for (Elf_Scn* section = elf_nextscn(file.elf(), nullptr); section != nullptr;
         section = elf_nextscn(file.elf(), section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr) {
            continue;
        }
        const char* name = elf_strptr(file.elf(), namesIndex, header.sh_name);
        if (name == nullptr || std::strcmp(name, ".gmpxml") != 0) {
            continue;
        }
        std::string text;
        // A section's contents may arrive in several data blocks; they are appended in order.
        for (Elf_Data* data = elf_getdata(section, nullptr); data != nullptr;
             data = elf_getdata(section, data)) {
            // A block without a buffer contributes nothing to the text.
            if (data->d_buf != nullptr) {
                text.append(static_cast<const char*>(data->d_buf), data->d_size);
            }
        }
        return text;
    }
    return std::nullopt;
}

} // namespace mphost

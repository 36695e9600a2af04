// The exports of an ELF shared object, with libelf.
#include "binary/LibraryExports.h"

#include "ElfFile.h"
#include "HostError.h"
#include "binary/ElfExports.h"
#include "runner/Check.h"

#include <gelf.h>

#include <algorithm>
#include <memory>

namespace mpvalidate {

std::vector<std::string> exportedSymbols(const std::filesystem::path& library) {
    std::unique_ptr<mphost::ElfFile> opened;
    try {
        opened = std::make_unique<mphost::ElfFile>(library);
    } catch (const mphost::HostError& error) {
        // ElfFile reports open failures as HostError; they are rethrown with the same text, so
        // callers see CheckFailure for both opening and reading.
        throw CheckFailure(error.what());
    }
    return readElfExports(*opened);
}

std::vector<std::string> readElfExports(const mphost::ElfFile& file) {
    std::vector<std::string> names;
    // Records whether any SHT_DYNSYM section exists, so a table with no exports returns an empty
    // list while a missing table throws.
    bool found = false;
    for (Elf_Scn* section = elf_nextscn(file.elf(), nullptr); section != nullptr;
         section = elf_nextscn(file.elf(), section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNSYM) {
            continue;
        }
        found = true;
        Elf_Data* data = elf_getdata(section, nullptr);
        require(data != nullptr && header.sh_entsize > 0, "unreadable dynamic symbol table");
        // Bounding by the smaller of the header size and the data actually read keeps gelf_getsym
        // in the buffer. For example, sh_size 480, d_size 240 and entsize 24 give 10 entries.
        const size_t count = std::min(header.sh_size, data->d_size) / header.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) {
                continue;
            }
            const int binding = GELF_ST_BIND(symbol.st_info);
            // Undefined entries are imports and local ones are not exported, so both are skipped.
            if (symbol.st_shndx == SHN_UNDEF ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)) {
                continue;
            }
            const char* name = elf_strptr(file.elf(), header.sh_link, symbol.st_name);
            // A name libelf cannot resolve is kept as "?" so the symbol still appears.
            names.emplace_back(name != nullptr ? name : "?");
        }
    }
    require(found, file.name() + " has no dynamic symbol table");
    return names;
}

} // namespace mpvalidate

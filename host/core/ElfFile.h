// An ELF file opened for reading with libelf (POSIX only): the descriptor and
// the libelf session, both closed when the object goes. Used to read a module
// library's sections and symbols without loading it.
#pragma once

#include <libelf.h>

#include <filesystem>

namespace mphost {

class ElfFile {
public:
    // Throws HostError when the file cannot be opened or is not ELF.
    explicit ElfFile(const std::filesystem::path& path);
    ~ElfFile();
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    Elf* elf() const { return elf_; }

private:
    int fd_ = -1;
    Elf* elf_ = nullptr;
};

} // namespace mphost

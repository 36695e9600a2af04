// An ELF file opened for reading with libelf (POSIX only): the libelf session
// and what it reads from (a descriptor, or a private copy of the bytes), both
// released when the object goes. Used to read a module library's sections and
// symbols without loading it; libelf checks every table against the file's
// size, so any bytes either open or are refused here.
#pragma once

#include <libelf.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mphost {

class ElfFile {
public:
    // Throws HostError when the file cannot be opened or is not ELF.
    explicit ElfFile(const std::filesystem::path& path);
    // Reads a copy of the bytes; `name` stands for them in messages. Throws
    // HostError when they are not ELF.
    ElfFile(std::span<const unsigned char> bytes, const std::string& name);
    ~ElfFile();
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    Elf* elf() const { return elf_; }
    // The path or name given, for messages.
    const std::string& name() const { return name_; }

private:
    void requireElf();

    std::string name_;
    int fd_ = -1;
    std::vector<char> image_; // the bytes libelf reads when there is no descriptor
    Elf* elf_ = nullptr;
};

} // namespace mphost

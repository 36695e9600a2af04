#include "ElfFile.h"

#include "HostError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace mphost {

ElfFile::ElfFile(const std::filesystem::path& path) {
    if (elf_version(EV_CURRENT) == EV_NONE) {
        throw HostError(std::string("libelf cannot be initialised: ") + elf_errmsg(-1));
    }
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw HostError("cannot open '" + path.string() + "': " + std::strerror(errno));
    }
    elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    if (elf_ == nullptr || elf_kind(elf_) != ELF_K_ELF) {
        if (elf_ != nullptr) {
            elf_end(elf_);
        }
        close(fd_);
        throw HostError("'" + path.string() + "' is not an ELF file");
    }
}

ElfFile::~ElfFile() {
    elf_end(elf_);
    close(fd_);
}

} // namespace mphost

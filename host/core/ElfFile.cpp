/*
 * Opens an ELF image with libelf, from a descriptor or from a private copy of the bytes, and then
 * requireElf checks that it is an ELF object. requireElf releases what was already acquired before
 * it throws, because a throwing constructor never reaches the destructor.
 */
#include "ElfFile.h"

#include "HostError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mphost {

namespace {

// libelf needs elf_version before any other call; EV_NONE means it cannot work with the current
// version.
void initialiseLibelf() {
    if (elf_version(EV_CURRENT) == EV_NONE) {
        throw HostError(std::string("libelf cannot be initialised: ") + elf_errmsg(-1));
    }
}

} // namespace

ElfFile::ElfFile(const std::filesystem::path& path) : name_(path.string()) {
    initialiseLibelf();
    // O_CLOEXEC keeps the descriptor out of child processes.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw HostError("cannot open '" + name_ + "': " + std::strerror(errno));
    }
    elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    requireElf();
}

ElfFile::ElfFile(std::span<const unsigned char> bytes, const std::string& name)
    : name_(name), image_(bytes.begin(), bytes.end()) {
    initialiseLibelf();
    // libelf may convert the image in place, hence the private copy.
    elf_ = elf_memory(image_.data(), image_.size());
    requireElf();
}

void ElfFile::requireElf() {
    if (elf_ != nullptr && elf_kind(elf_) == ELF_K_ELF) {
        return;
    }
    if (elf_ != nullptr) {
        elf_end(elf_);
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    throw HostError("'" + name_ + "' is not an ELF file");
}

ElfFile::~ElfFile() {
    elf_end(elf_);
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace mphost

// The module description of an ELF module library: the bytes of its section
// ".gmpxml", read from the file without loading it (POSIX only).
#pragma once

#include "ElfFile.h"

#include <optional>
#include <string>

namespace mphost {

// The section's bytes, or nothing when the file has no section of that name.
// Throws HostError when the file's section names cannot be read.
std::optional<std::string> readDescriptionSection(const ElfFile& file);

} // namespace mphost

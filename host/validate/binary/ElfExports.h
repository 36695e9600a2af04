// The exports of an ELF shared object read from an opened file (POSIX only):
// the defined symbols of global, weak or unique binding in its dynamic symbol
// tables, in table order.
#pragma once

#include "ElfFile.h"

#include <string>
#include <vector>

namespace mpvalidate {

// Throws CheckFailure when the file has no dynamic symbol table or one that
// cannot be read.
std::vector<std::string> readElfExports(const mphost::ElfFile& file);

} // namespace mpvalidate

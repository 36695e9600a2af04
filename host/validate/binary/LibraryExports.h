// Reads the names a module library exports, from the file: on ELF platforms
// the defined symbols of global or weak binding in the dynamic symbol table,
// on Windows the DLL's export directory (a function exported by ordinal only
// is listed as "ordinal N").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mpvalidate {

// Throws CheckFailure when the file cannot be read as a library of the platform's format.
std::vector<std::string> exportedSymbols(const std::filesystem::path& library);

} // namespace mpvalidate

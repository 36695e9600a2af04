// The libraries an ELF shared object names as needed (DT_NEEDED), which the
// loader must find before the object loads. Read from the file with libelf,
// without loading it. ELF platforms only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mpvalidate {

// The names in the file's order, such as "libc.so.6". Throws CheckFailure
// when the file is not ELF or its dynamic section cannot be read.
std::vector<std::string> neededLibraries(const std::filesystem::path& file);

} // namespace mpvalidate

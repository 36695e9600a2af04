// Whether a library is still in this process's memory, for the check that it
// unloads when its last user lets go of it.
#pragma once

#include <filesystem>

namespace mpvalidate {

// True when the library at path (absolute) is loaded, without loading it.
bool stillLoaded(const std::filesystem::path& path);

} // namespace mpvalidate

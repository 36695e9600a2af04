// The check every tool makes before it opens a file the user named.
#pragma once

#include "HostError.h"
#include "TextConversion.h"

#include <filesystem>
#include <system_error>

namespace mphost {

// Throws HostError unless path names an existing regular file (a link to one
// counts): "'PATH' does not exist" or "'PATH' is not a file".
inline void requireRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw HostError("'" + pathToUtf8(path) + "' does not exist");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw HostError("'" + pathToUtf8(path) + "' is not a file");
    }
}

} // namespace mphost

// What the file arguments of `mphost run` (--input, --output) share: the
// optional pin in front of the file, and telling two names of one file apart.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace mphost {

// Splits "PIN=REST" into the pin and the rest. The text before the first
// '=' is a pin only when it holds no path separator, so "./a=b.wav" is all
// rest; without a pin the whole text is the rest.
std::pair<std::optional<std::string>, std::string> splitPin(const std::string& text);

// The path made absolute and normal, so that two names of one file compare
// equal (through links too, as far as the path exists).
std::filesystem::path comparablePath(const std::filesystem::path& path);

// The path in single quotes, as messages name files: 'out.wav'.
std::string quoted(const std::filesystem::path& path);

} // namespace mphost

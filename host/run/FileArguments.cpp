/*
 * Helpers shared by the file arguments: splitting off a pin, comparing paths and quoting them.
 */
#include "FileArguments.h"

#include "TextConversion.h"

namespace mphost {

std::pair<std::optional<std::string>, std::string> splitPin(const std::string& text) {
    const size_t equals = text.find('=');
    // find_first_of gives npos when there is no separator, and npos is never below equals; e.g.
    // "in=a.wav" splits but "d/x=a.wav" does not.
    if (equals == std::string::npos || text.find_first_of("/\\") < equals) {
        return {std::nullopt, text};
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::filesystem::path comparablePath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path, error).lexically_normal() : full;
}

std::string quoted(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text += pathToUtf8(path);
    text += '\'';
    return text;
}

} // namespace mphost

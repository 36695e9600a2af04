// Conversions between the UTF-8 text the host tools work in (descriptions,
// command lines, reports) and the UTF-16 text of the module interface (module
// ids, the SDK text) and of Windows (command lines, file names).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mphost {

// UTF-8 to UTF-16. Anything that is not well-formed UTF-8 (a stray
// continuation byte, a cut-off sequence, an overlong form, an encoded
// surrogate, a value past U+10FFFF) becomes U+FFFD, one for each maximal
// ill-formed part, so well-formed text round-trips exactly.
std::u16string utf8ToUtf16(std::string_view text);

// Whether the text is well-formed UTF-8 (no part utf8ToUtf16 would replace).
bool isUtf8(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// A file name from the command line or a report as a path. On Windows the
// UTF-8 text becomes the UTF-16 name the system opens (ill-formed parts as
// U+FFFD); on POSIX a name is bytes and the path keeps them as they are.
std::filesystem::path pathFromUtf8(std::string_view text);

// The path as text for messages and reports: on Windows its UTF-16 name in
// UTF-8 (an unpaired surrogate as U+FFFD); on POSIX its bytes as they are.
std::string pathToUtf8(const std::filesystem::path& path);

} // namespace mphost

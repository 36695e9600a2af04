#include "TextConversion.h"

#include <cstdint>
#include <utility>

namespace mphost {

namespace {

constexpr char32_t replacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t code) {
    if (code >= 0x10000) {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        out += static_cast<char16_t>(code);
    }
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes the UTF-8 sequence at text[i]: its code point, or `replacement`
// for a maximal ill-formed part, and the number of bytes it spans.
std::pair<char32_t, size_t> decodeUtf8(std::string_view text, size_t i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // The length of the sequence and the range its second byte must lie
    // in; the narrow ranges after E0, ED, F0 and F4 exclude overlong
    // forms, surrogates and values past U+10FFFF.
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0) {
        return {replacement, 1};
    }
    char32_t code = lead & (0x7F >> length);
    size_t taken = 1;
    for (; taken < length && i + taken < text.size(); ++taken) {
        const auto next = static_cast<uint8_t>(text[i + taken]);
        const uint8_t from = taken == 1 ? low : 0x80;
        const uint8_t to = taken == 1 ? high : 0xBF;
        if (next < from || next > to) {
            break;
        }
        code = (code << 6) | (next & 0x3F);
    }
    return {taken == length ? code : replacement, taken};
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto [code, length] = decodeUtf8(text, i);
        appendUtf16(out, code);
        i += length;
    }
    return out;
}

bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto [code, length] = decodeUtf8(text, i);
        // A replaced part decodes as U+FFFD too; only the character itself
        // is spelled EF BF BD.
        if (code == replacement && text.substr(i, length) != "\xEF\xBF\xBD") {
            return false;
        }
        i += length;
    }
    return true;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        char32_t code = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            code = replacement;
        }
        appendUtf8(out, code);
    }
    return out;
}

// A path's native text is UTF-16 where its characters are 16 bits wide
// (Windows) and bytes elsewhere.
constexpr bool wideNames = sizeof(std::filesystem::path::value_type) == sizeof(char16_t);

std::filesystem::path pathFromUtf8(std::string_view text) {
    if constexpr (wideNames) {
        const std::u16string wide = utf8ToUtf16(text);
        return std::filesystem::path(std::filesystem::path::string_type(wide.begin(), wide.end()));
    } else {
        return std::filesystem::path(std::string(text));
    }
}

std::string pathToUtf8(const std::filesystem::path& path) {
    if constexpr (wideNames) {
        const std::filesystem::path::string_type& name = path.native();
        return utf16ToUtf8(std::u16string(name.begin(), name.end()));
    } else {
        return path.string();
    }
}

} // namespace mphost

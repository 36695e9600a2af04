// UTF-8 to UTF-16 and back, on well-formed text and on each kind of
// ill-formed UTF-8 a description or a command line could carry; file names
// between UTF-8 text and paths.
#include "TextConversion.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using mphost::utf16ToUtf8;
using mphost::utf8ToUtf16;

TEST(TextConversion, WellFormedTextRoundTrips) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"", u""},
        {"Tarnwick Quorvale", u"Tarnwick Quorvale"},
        {"H\xC3\xB6ld", u"H\u00F6ld"},               // two bytes
        {"\xE2\x99\xAB", u"\u266B"},                 // three bytes
        {"\xEF\xBF\xBF", u"\uFFFF"},                 // the last three-byte value
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},         // four bytes: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},         // the last code point
        {"a\xC2\x80z", std::u16string(u"a\u0080z")}, // the first two-byte value
        {"\x7F", u"\u007F"},                         // the last one-byte value
        {"\xDF\xBF", u"\u07FF"},                     // the last two-byte value
        {"\xE0\xA0\x80", u"\u0800"},                 // the first three-byte value
        {"\xF0\x90\x80\x80", u"\U00010000"},         // the first four-byte value
        {"\xEF\xBF\xBD", u"\uFFFD"},                 // the replacement character itself
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(utf8ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(utf16ToUtf8(utf16), utf8) << utf8;
        EXPECT_TRUE(mphost::isUtf8(utf8)) << utf8;
    }
}

TEST(TextConversion, IllFormedUtf8BecomesReplacementCharacters) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"a\x80z", u"a\uFFFDz"},                           // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // C0 and C1 never start a sequence
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},           // overlong three-byte form
        {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // overlong four-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xF5\x80", u"\uFFFD\uFFFD"},                     // F5 and above never start one
        {"\xE2\x99", u"\uFFFD"},                           // cut off at the end: one for the part
        {"\xE2\x99z", u"\uFFFDz"},                         // cut off before an ASCII byte
        {"\xF0\x9D\x84", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(utf8ToUtf16(utf8), utf16) << testing::PrintToString(std::string(utf8));
        EXPECT_FALSE(mphost::isUtf8(utf8)) << testing::PrintToString(std::string(utf8));
    }
}

TEST(TextConversion, UnpairedSurrogatesBecomeReplacementCharacters) {
    const std::pair<std::u16string, const char*> cases[] = {
        {std::u16string(1, char16_t(0xD834)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDD1E)), "\xEF\xBF\xBD"},
        {std::u16string{char16_t(0xDD1E), char16_t(0xD834)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string{char16_t(0xD834), u'a'}, "\xEF\xBF\xBD"
                                                 "a"},
    };
    for (const auto& [utf16, utf8] : cases) {
        EXPECT_EQ(utf16ToUtf8(utf16), utf8);
    }
}

// On Windows a name goes to UTF-16 and back; on POSIX a name is bytes and
// stays as it is, UTF-8 or not.
TEST(TextConversion, FileNamesBetweenTextAndPaths) {
    const std::string name = "C:/m\xC3\xB6"
                             "d\xC3\xBC"
                             "le \xE2\x99\xAB/\xF0\x9D\x84\x9E.wav";
    const std::filesystem::path path = mphost::pathFromUtf8(name);
    EXPECT_EQ(mphost::pathToUtf8(path), name);
#ifdef _WIN32
    EXPECT_EQ(path.native(), L"C:/m\u00F6d\u00FCle \u266B/\U0001D11E.wav");
    // Windows allows a name UTF-8 cannot spell: one with an unpaired surrogate.
    const std::filesystem::path unpaired(std::wstring{L'a', wchar_t(0xD834), L'z'});
    EXPECT_EQ(mphost::pathToUtf8(unpaired), "a\xEF\xBF\xBDz");
#else
    EXPECT_EQ(path.native(), name);
    EXPECT_EQ(mphost::pathToUtf8(mphost::pathFromUtf8("Q\xFF.so")), "Q\xFF.so");
#endif
}

} // namespace

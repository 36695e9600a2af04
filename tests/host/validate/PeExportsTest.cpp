// The DLL export reader on images built here byte by byte: both header kinds,
// names and ordinal-only exports, and damaged images that must end in a
// PeFormatError rather than a read outside the buffer.
#include "binary/PeExports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using mpvalidate::PeExports;
using mpvalidate::PeFormatError;
using mpvalidate::readPeExports;

using Bytes = std::vector<unsigned char>;

// Writes only the low 16 bits of v, low byte first. Any higher bits are dropped, so 16-bit fields
// can be passed through a uint32_t.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
// Writes v little-endian as two 16-bit halves, with the low half at the lower offset.
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Where the fields of the image below lie, for tests that damage one.
constexpr size_t peHeader = 0x40;
// File offset of the single section's bytes. Once mapped, the same bytes sit at sectionRva, so an
// RVA r lies at file offset r - sectionRva + sectionData.
constexpr size_t sectionData = 0x200;
constexpr uint32_t sectionRva = 0x1000;
constexpr size_t directoryAt = sectionData; // the export directory opens the section

// Fields are listed in brace-initialisation order, so cases give only the leading ones. For
// example {true, x64, {"a", "b"}, 2, 5} makes four functions with base 5.
struct Image {
    bool pe32Plus = true;
    uint16_t machine = mpvalidate::peMachineX64;
    std::vector<std::string> names;
    uint32_t unnamedFunctions = 0; // exported by ordinal only, after the named ones
    // Added to each function's index to give its exported ordinal.
    uint32_t ordinalBase = 1;
};

// A DLL image with one section holding the export directory, the address,
// name and ordinal tables and the names.
Bytes build(const Image& image) {
    const uint32_t functions = static_cast<uint32_t>(image.names.size()) + image.unnamedFunctions;
    // The export directory takes the first 40 bytes, and the tables follow it in this order:
    // addresses (4 bytes per function), name pointers (4 per name), ordinals (2 per name), then
    // the null-terminated names. With one 13-character name, the name pointers start at 44, the
    // ordinals at 48 and the strings at 50, giving a size of 64.
    const uint32_t addresses = 40;
    const uint32_t namePointers = addresses + functions * 4;
    const uint32_t ordinals = namePointers + static_cast<uint32_t>(image.names.size()) * 4;
    uint32_t strings = ordinals + static_cast<uint32_t>(image.names.size()) * 2;
    uint32_t size = strings;
    for (const std::string& name : image.names) {
        size += static_cast<uint32_t>(name.size()) + 1;
    }
    // The buffer ends exactly where the section's data ends, which the cut-short and
    // unterminated-name tests rely on.
    Bytes b(sectionData + size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 0x3C holds the file offset of the PE header.
    put32(b, 0x3C, peHeader);
    put32(b, peHeader, 0x00004550);
    put16(b, peHeader + 4, image.machine);
    // Exactly one section.
    put16(b, peHeader + 6, 1);
    // The fixed fields take 112 or 96 bytes, followed by 16 data directories of 8 bytes each: 112
    // + 128 = 240 and 96 + 128 = 224.
    const uint32_t optionalSize = image.pe32Plus ? 240 : 224;
    put16(b, peHeader + 20, optionalSize);
    const size_t optional = peHeader + 24;
    put16(b, optional, image.pe32Plus ? 0x20B : 0x10B);
    // The data directories follow the fixed fields. Their count is the last fixed field, 4 bytes
    // before them.
    const size_t directories = optional + (image.pe32Plus ? 112 : 96);
    put32(b, directories - 4, 16);
    // Directory 0 is the export directory, and it covers the whole section.
    put32(b, directories, sectionRva);
    put32(b, directories + 4, size);
    // The section header follows the optional header. Its virtual size, RVA, raw size and raw
    // offset describe the same size bytes, so the mapped layout matches the file layout.
    const size_t section = optional + optionalSize;
    put32(b, section + 8, size);
    put32(b, section + 12, sectionRva);
    put32(b, section + 16, size);
    put32(b, section + 20, sectionData);

    // Export directory fields at offsets 16 to 36, in order: ordinal base, function count, name
    // count, then the RVAs of the address, name-pointer and ordinal tables.
    put32(b, directoryAt + 16, image.ordinalBase);
    put32(b, directoryAt + 20, functions);
    put32(b, directoryAt + 24, static_cast<uint32_t>(image.names.size()));
    put32(b, directoryAt + 28, sectionRva + addresses);
    put32(b, directoryAt + 32, sectionRva + namePointers);
    put32(b, directoryAt + 36, sectionRva + ordinals);
    for (uint32_t i = 0; i < functions; ++i) {
        put32(b, sectionData + addresses + i * 4, 0x2000 + i * 16);
    }
    for (uint32_t i = 0; i < image.names.size(); ++i) {
        put32(b, sectionData + namePointers + i * 4, sectionRva + strings);
        // Name i points at function index i, so named functions take the first indices and
        // ordinal-only ones follow. The table stores indices without the base added.
        put16(b, sectionData + ordinals + i * 2, i);
        for (char c : image.names[i]) {
            b[sectionData + strings++] = static_cast<unsigned char>(c);
        }
        // The last name's terminator is the buffer's final byte.
        b[sectionData + strings++] = 0;
    }
    return b;
}

TEST(PeExports, ReadsNamesAndOrdinalOnlyExportsOfBothHeaderKinds) {
    const struct {
        const char* what;
        Image image;
        // Ordinals of the functions no name points at, each being base plus index. In the third
        // case, base 5 with names at indices 0 and 1 leaves indices 2 and 3, giving 7 and 8.
        std::vector<uint32_t> unnamed;
    } cases[] = {
        {"x64, the entry alone", {true, mpvalidate::peMachineX64, {"MP_GetFactory"}}, {}},
        {"x86, a decorated entry", {false, mpvalidate::peMachineX86, {"_MP_GetFactory@4"}}, {}},
        {"x64, an extra name and two ordinal-only exports",
         {true, mpvalidate::peMachineX64, {"MP_GetFactory", "faultyDebugHook"}, 2, 5},
         {7, 8}},
        {"x86, no exports at all", {false, mpvalidate::peMachineX86, {}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PeExports exports = readPeExports(build(c.image));
        EXPECT_EQ(exports.machine, c.image.machine);
        EXPECT_EQ(exports.pe32Plus, c.image.pe32Plus);
        EXPECT_EQ(exports.names, c.image.names);
        EXPECT_EQ(exports.unnamedOrdinals, c.unnamed);
    }
}

TEST(PeExports, AnImageWithoutExportDirectoryExportsNothing) {
    Bytes b = build({true, mpvalidate::peMachineX64, {"MP_GetFactory"}});
    // Zeroes the RVA of directory 0 in a PE32+ header. The tables stay in place but nothing leads
    // to them.
    put32(b, peHeader + 24 + 112, 0);
    const PeExports exports = readPeExports(b);
    EXPECT_TRUE(exports.names.empty());
    EXPECT_TRUE(exports.unnamedOrdinals.empty());
}

// An optional header may end right after its count of data directories:
// with no directories there is nothing exported, and nothing is cut short.
TEST(PeExports, AnOptionalHeaderEndingAtItsDirectoryCountExportsNothing) {
    for (bool pe32Plus : {false, true}) {
        SCOPED_TRACE(pe32Plus);
        Bytes b = build({pe32Plus, mpvalidate::peMachineX64, {"MP_GetFactory"}});
        const uint16_t countEnd = pe32Plus ? 112 : 96;
        // The optional header now ends right after the directory count, and the next line sets
        // that count to 0.
        put16(b, peHeader + 20, countEnd);
        put32(b, peHeader + 24 + countEnd - 4, 0);
        const PeExports exports = readPeExports(b);
        EXPECT_TRUE(exports.names.empty());
        EXPECT_TRUE(exports.unnamedOrdinals.empty());
    }
}

// Headers that end the file: no section at all, or one section whose entry
// is the file's last 40 bytes; with no export directory, nothing is exported.
TEST(PeExports, ASectionTableThatEndsTheFileIsRead) {
    for (const uint16_t sections : {0, 1}) {
        SCOPED_TRACE(sections);
        Bytes b = build({true, mpvalidate::peMachineX64, {"MP_GetFactory"}});
        put16(b, peHeader + 6, sections);
        put32(b, peHeader + 24 + 112, 0);
        // Ends the file at the section table: 0x40 + 24 + 240 = 328 bytes, plus 40 per section, so
        // 328 or 368.
        b.resize(peHeader + 24 + 240 + sections * 40);
        const PeExports exports = readPeExports(b);
        EXPECT_TRUE(exports.names.empty());
    }
}

TEST(PeExports, EveryCutShortImageIsRefused) {
    for (bool pe32Plus : {false, true}) {
        const Bytes whole = build({pe32Plus, mpvalidate::peMachineX64, {"MP_GetFactory", "x"}, 1});
        // Every strictly shorter prefix, from empty to one byte short, must throw.
        for (size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(readPeExports(cut), PeFormatError);
        }
    }
}

TEST(PeExports, DamagedTablesAreRefused) {
    const struct {
        const char* what;
        size_t at;
        uint32_t value;
        // Chooses a 32-bit write over a 16-bit one.
        bool wide;
    } cases[] = {
        {"no MZ", 0, 'X', false},
        {"the PE header past the end", 0x3C, 0xFFFFFF00u, true},
        {"no PE signature", peHeader, 0x00004551, true},
        {"an unknown optional header", peHeader + 24, 0x10C, false},
        {"an optional header too short for its fields", peHeader + 20, 16, false},
        {"more sections than the file holds", peHeader + 6, 0xFFFF, false},
        {"the export directory outside every section", peHeader + 24 + 112, 0x9000, true},
        {"a huge name count", directoryAt + 24, 0xFFFFFFFFu, true},
        {"a huge function count", directoryAt + 20, 0x40000000u, true},
        {"a name outside the file", sectionData + 40 + 4 * 1, 0x7FFFFFF0u, true},
        {"a name's ordinal past the function table", sectionData + 40 + 4 * 2, 9, false},
        {"a name's ordinal just past the function table", sectionData + 40 + 4 * 2, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With one name, the name-pointer table sits at section offset 44 (40 + 4 * 1) and the
        // ordinal table at 48 (40 + 4 * 2). An ordinal of 1 equals the function count of 1, one
        // past the last valid index.
        Bytes b = build({true, mpvalidate::peMachineX64, {"MP_GetFactory"}});
        if (c.wide) {
            put32(b, c.at, c.value);
        } else {
            put16(b, c.at, c.value);
        }
        EXPECT_THROW(readPeExports(b), PeFormatError);
    }
}

TEST(PeExports, ANameThatRunsToTheEndOfItsSectionIsRefused) {
    Bytes b = build({true, mpvalidate::peMachineX64, {"MP_GetFactory"}});
    b.back() = 'y'; // the name's terminating null
    // With no null before the section's end, the name can only be refused.
    EXPECT_THROW(readPeExports(b), PeFormatError);
}

} // namespace

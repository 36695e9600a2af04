// The ELF export reader on the built library and on copies of it with one
// field of the dynamic symbol table's section header damaged.
#include "binary/ElfExports.h"
#include "ElfFile.h"
#include "runner/Check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads the whole file into bytes; a path that cannot be opened gives an empty vector.
Bytes readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies sizeof(T) bytes starting at `at` in the host's byte order, so unaligned offsets are fine;
// there is no bounds check, so the caller must keep `at + sizeof(T)` inside `b`.
template <typename T> T field(const Bytes& b, size_t at) {
    T value;
    std::memcpy(&value, &b[at], sizeof value);
    return value;
}

// The offset of the 64-bit ELF section header of type SHT_DYNSYM (11).
size_t dynamicSymbolHeader(const Bytes& b) {
    // In the 64-bit ELF header these are e_shoff (the section header table's offset), e_shentsize
    // and e_shnum.
    const auto table = field<uint64_t>(b, 0x28);
    const auto size = field<uint16_t>(b, 0x3A);
    const auto count = field<uint16_t>(b, 0x3C);
    for (size_t i = 0; i < count; ++i) {
        const size_t header = table + i * size;
        // sh_type lies 4 bytes into each section header.
        if (field<uint32_t>(b, header + 4) == 11) {
            return header;
        }
    }
    // The failure is recorded but the test goes on; 0 then points into the ELF header itself.
    ADD_FAILURE() << "no dynamic symbol table";
    return 0;
}

std::vector<std::string> exportsOf(const Bytes& b) {
    const mphost::ElfFile file(b, "library");
    return mpvalidate::readElfExports(file);
}

TEST(ElfExports, ReadsTheDefinedGlobalSymbols) {
    EXPECT_EQ(exportsOf(readFile(QUORVALE_LIBRARY)), std::vector<std::string>{"MP_GetFactory"});
}

TEST(ElfExports, ADamagedDynamicSymbolTableIsRefused) {
    const Bytes whole = readFile(QUORVALE_LIBRARY);
    // Bytes up to 0x3E must exist for the header reads, and EI_CLASS 2 means 64-bit, which the
    // offsets assume.
    ASSERT_GT(whole.size(), 0x40u);
    ASSERT_EQ(whole[4], 2) << "a 64-bit ELF file";
    const struct {
        const char* what;
        // 0x38 is sh_entsize, so the first case zeroes all 8 of its bytes; 4 is sh_type, and
        // writing 1 there leaves no section of type 11.
        size_t offset; // in the section header
        uint64_t value;
        size_t width;
        const char* message;
    } cases[] = {
        {"entries of size 0", 0x38, 0, 8, "unreadable dynamic symbol table"},
        {"no dynamic symbol table", 4, 1, 4, "has no dynamic symbol table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole;
        // Each case damages a fresh copy of the file, so it alters exactly one field.
        std::memcpy(&damaged[dynamicSymbolHeader(damaged) + c.offset], &c.value, c.width);
        try {
            exportsOf(damaged);
            // Reached only when the reader returns normally; an exception of another type escapes
            // the test body instead.
            ADD_FAILURE() << "read";
        } catch (const mpvalidate::CheckFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos)
                << failure.what();
        }
    }
}

} // namespace

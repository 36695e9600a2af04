// Reads the export directory of a Windows DLL (PE32 for x86, PE32+ for x64)
// from the file's bytes, without loading it. Works on any platform: every
// offset and count in the file is checked against the buffer before use, so
// any byte sequence either yields the exports or a PeFormatError.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace mpvalidate {

struct PeFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PeExports {
    uint16_t machine = 0;  // the COFF machine field: 0x14C x86, 0x8664 x64
    bool pe32Plus = false; // the 64-bit optional header
    // The exported names, in the order of the name table (sorted in a valid file).
    std::vector<std::string> names;
    // Ordinals of functions exported without a name.
    std::vector<uint32_t> unnamedOrdinals;
};

constexpr uint16_t peMachineX86 = 0x14C;
constexpr uint16_t peMachineX64 = 0x8664;

// Throws PeFormatError when the bytes are not a PE image or a table the
// export directory refers to lies outside them.
PeExports readPeExports(std::span<const unsigned char> file);

} // namespace mpvalidate

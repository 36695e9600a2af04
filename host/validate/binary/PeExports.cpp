/*
 * Parses a PE image's DOS and COFF headers, optional header, section table and export directory
 * from a byte span. It lists the exported names and the ordinals of functions that have none.
 * Reader wraps the span with bounds-checked little-endian reads and holds the section table.
 * readPeExports fills that table before any RVA is translated, since offsetOf and text search it.
 * Every failed bound or field test throws PeFormatError with a message naming the part out of
 * place. A missing or empty export directory is not an error; the result then carries only the
 * machine and header kind.
 */
#include "binary/PeExports.h"

#include <algorithm>

namespace mpvalidate {

namespace {

// One section table entry: its RVA, plus the size and file offset of its stored bytes. This is
// what offsetOf maps through.
struct Section {
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawOffset;
};

class Reader {
public:
    explicit Reader(std::span<const unsigned char> file) : file(file) {}

    void require(bool condition, const char* what) const {
        if (!condition) {
            throw PeFormatError(what);
        }
    }
    // Whether [offset, offset + length) lies inside the file.
    bool inside(uint64_t offset, uint64_t length) const {
        // Comparing length with size minus offset, after checking offset against size, never forms
        // offset plus length, so it cannot wrap. For example, size 100, offset 98 and length 4
        // give 4 <= 2, which is false.
        return offset <= file.size() && length <= file.size() - offset;
    }
    uint16_t u16(uint64_t offset) const {
        require(inside(offset, 2), "the file ends inside a header");
        // Little-endian: bytes 0x34, 0x12 read as 0x1234.
        return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8);
    }
    uint32_t u32(uint64_t offset) const {
        require(inside(offset, 4), "the file ends inside a header");
        return static_cast<uint32_t>(file[offset]) | static_cast<uint32_t>(file[offset + 1]) << 8 |
               static_cast<uint32_t>(file[offset + 2]) << 16 |
               static_cast<uint32_t>(file[offset + 3]) << 24;
    }

    // The file offset of [rva, rva + length) when a section's file data holds
    // all of it; length 0 asks for at least the first byte to be there.
    uint64_t offsetOf(uint32_t rva, uint64_t length, const char* what) const {
        for (const Section& s : sections) {
            const uint64_t start = s.virtualAddress;
            const uint64_t stored = s.rawSize;
            // Measured against rawSize, the bytes present in the file. For example, take a section
            // at 0x1000 with 0x200 stored, rva 0x11F0 and length 40: the offset 0x1F0 fits, but
            // only 0x10 bytes remain, so the next section is tried.
            if (rva >= start && rva - start < stored &&
                std::max<uint64_t>(length, 1) <= stored - (rva - start)) {
                const uint64_t offset = uint64_t{s.rawOffset} + (rva - start);
                // rawOffset also comes from the file, so the mapped range is checked against the
                // buffer again.
                require(inside(offset, std::max<uint64_t>(length, 1)), what);
                return offset;
            }
        }
        throw PeFormatError(what);
    }

    // The null-terminated string at rva, which must end inside its section's data.
    std::string text(uint32_t rva) const {
        // offsetOf guarantees the first byte. The search below stops at whichever ends first: the
        // same section's stored bytes or the buffer.
        const uint64_t offset = offsetOf(rva, 0, "an export name lies outside the file");
        for (const Section& s : sections) {
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
                const uint64_t end =
                    std::min<uint64_t>(uint64_t{s.rawOffset} + s.rawSize, file.size());
                for (uint64_t i = offset; i < end; ++i) {
                    if (file[i] == 0) {
                        return std::string(reinterpret_cast<const char*>(&file[offset]),
                                           i - offset);
                    }
                }
                // Only the first section holding rva is searched, which is the one offsetOf
                // matched, since its test with length 0 is the same.
                break;
            }
        }
        throw PeFormatError("an export name has no end inside its section");
    }

    std::span<const unsigned char> file;
    std::vector<Section> sections;
};

} // namespace

PeExports readPeExports(std::span<const unsigned char> file) {
    Reader r(file);
    // The 64 bytes are the DOS header, whose field at 0x3C holds the offset of the PE signature.
    r.require(r.inside(0, 64) && file[0] == 'M' && file[1] == 'Z', "not a PE image (no MZ header)");
    const uint64_t pe = r.u32(0x3C);
    // The 24 bytes are the 4-byte signature, the standard "PE\0\0", and the 20-byte COFF header.
    // Machine, section count and optional header size sit at 4, 6 and 20 past the signature.
    r.require(r.inside(pe, 24) && r.u32(pe) == 0x00004550u, "not a PE image (no PE signature)");
    PeExports exports;
    exports.machine = r.u16(pe + 4);
    const uint16_t sectionCount = r.u16(pe + 6);
    const uint16_t optionalSize = r.u16(pe + 20);
    const uint64_t optional = pe + 24;
    const uint16_t magic = r.u16(optional);
    r.require(magic == 0x10B || magic == 0x20B, "unknown optional header");
    exports.pe32Plus = magic == 0x20B;
    // NumberOfRvaAndSizes lies 92 bytes into a PE32 optional header and 108 into PE32+, whose
    // wider fields come first. The data directories follow it, exports first.
    const uint64_t countField = optional + (exports.pe32Plus ? 108 : 92);
    const uint64_t directories = countField + 4;
    // The count field must fit inside the optional header size the COFF header declares.
    r.require(countField + 4 <= optional + optionalSize, "the optional header is cut short");
    const uint32_t directoryCount = r.u32(countField);

    // The section table starts right after the declared optional header, in 40-byte entries. Each
    // entry's virtual address, raw size and raw offset sit at 12, 16 and 20.
    const uint64_t table = optional + optionalSize;
    r.require(r.inside(table, uint64_t{sectionCount} * 40),
              "the section table lies outside the file");
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint64_t s = table + uint64_t{i} * 40;
        r.sections.push_back({r.u32(s + 12), r.u32(s + 16), r.u32(s + 20)});
    }

    // No directories, or an optional header too short for the first one, means there are no
    // exports to read.
    if (directoryCount == 0 || directories + 8 > optional + optionalSize) {
        return exports;
    }
    const uint32_t directoryRva = r.u32(directories);
    const uint32_t directorySize = r.u32(directories + 4);
    // A zero export directory entry means the DLL exports nothing.
    if (directoryRva == 0 || directorySize == 0) {
        return exports;
    }
    // The 40 bytes are the export directory table. Its fields at 16 to 36 are the ordinal base,
    // the two counts and the three table RVAs.
    const uint64_t directory =
        r.offsetOf(directoryRva, 40, "the export directory lies outside the file");
    const uint32_t ordinalBase = r.u32(directory + 16);
    const uint32_t functionCount = r.u32(directory + 20);
    const uint32_t nameCount = r.u32(directory + 24);
    const uint32_t functionsRva = r.u32(directory + 28);
    const uint32_t namesRva = r.u32(directory + 32);
    const uint32_t ordinalsRva = r.u32(directory + 36);

    // Marks the address-table slots that some name refers to, so the rest can be reported by
    // ordinal.
    std::vector<bool> named;
    uint64_t functions = 0;
    if (functionCount > 0) {
        // Counts are widened before multiplying, so a count near 2^32 cannot wrap the length.
        functions = r.offsetOf(functionsRva, uint64_t{functionCount} * 4,
                               "the export address table lies outside the file");
        named.assign(functionCount, false);
    }
    if (nameCount > 0) {
        const uint64_t names = r.offsetOf(namesRva, uint64_t{nameCount} * 4,
                                          "the export name table lies outside the file");
        const uint64_t ordinals = r.offsetOf(ordinalsRva, uint64_t{nameCount} * 2,
                                             "the export ordinal table lies outside the file");
        for (uint32_t i = 0; i < nameCount; ++i) {
            exports.names.push_back(r.text(r.u32(names + uint64_t{i} * 4)));
            const uint16_t index = r.u16(ordinals + uint64_t{i} * 2);
            // With functionCount 0 every name fails here, since named is then empty.
            r.require(index < functionCount, "an export name refers to no function");
            named[index] = true;
        }
    }
    for (uint32_t i = 0; i < functionCount; ++i) {
        // Zero address-table slots are unused and skipped. For example, with ordinalBase 1 and
        // nonzero unnamed slots 0 and 2, the result is ordinals 1 and 3.
        if (!named[i] && r.u32(functions + uint64_t{i} * 4) != 0) {
            exports.unnamedOrdinals.push_back(ordinalBase + i);
        }
    }
    return exports;
}

} // namespace mpvalidate

// The exports of a DLL, from the export directory in its file.
#include "binary/LibraryExports.h"

#include "TextConversion.h"
#include "binary/PeExports.h"
#include "runner/Check.h"

#include <fstream>
#include <iterator>

namespace mpvalidate {

std::vector<std::string> exportedSymbols(const std::filesystem::path& library) {
    std::ifstream in(library, std::ios::binary);
    require(in.is_open(), "cannot open " + mphost::pathToUtf8(library));
    // The whole file is read into memory and parsed as bytes, so the DLL is never loaded.
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // Only bad() is tested, because reaching the end of the file is the expected stop.
    require(!in.bad(), "cannot read " + mphost::pathToUtf8(library));
    PeExports exports;
    try {
        exports = readPeExports(bytes);
    } catch (const PeFormatError& error) {
        throw CheckFailure(mphost::pathToUtf8(library) + " is not a readable DLL: " + error.what());
    }
    std::vector<std::string> names = exports.names;
    // Ordinal-only functions follow the names. For example, ordinal 5 is listed as "ordinal 5".
    for (uint32_t ordinal : exports.unnamedOrdinals) {
        names.push_back("ordinal " + std::to_string(ordinal));
    }
    return names;
}

} // namespace mpvalidate

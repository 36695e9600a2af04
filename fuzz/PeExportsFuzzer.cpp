// Reads any bytes as a Windows DLL's export directory, the way validate's
// library-exports reads a DLL on every platform. It either lists the exports
// or refuses with a PeFormatError; every name it lists lies in the file.
#include "FuzzAssert.h"
#include "binary/PeExports.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const mpvalidate::PeExports exports = mpvalidate::readPeExports(std::span(data, size));
        for (const std::string& name : exports.names) {
            FUZZ_CHECK(name.size() < size, "an exported name is longer than the file");
            FUZZ_CHECK(name.find('\0') == std::string::npos, "an exported name holds a null");
        }
    } catch (const mpvalidate::PeFormatError& error) {
        FUZZ_CHECK(std::strlen(error.what()) > 0, "a refusal without a message");
    }
    return 0;
}

// Reads any bytes as an ELF module library without loading it: the
// description section the way describe reads it, then the description in it,
// and the exported symbols the way validate's library-exports reads them.
// Each reader either answers or refuses with its own error type.
#include "Description.h"
#include "ElfDescription.h"
#include "ElfFile.h"
#include "FuzzAssert.h"
#include "HostError.h"
#include "binary/ElfExports.h"
#include "runner/Check.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<mphost::ElfFile> file;
    try {
        file = std::make_unique<mphost::ElfFile>(std::span(data, size), "input.so");
    } catch (const mphost::HostError& error) {
        FUZZ_CHECK(std::strlen(error.what()) > 0, "a refusal without a message");
        return 0;
    }
    try {
        if (const std::optional<std::string> text = mphost::readDescriptionSection(*file)) {
            FUZZ_CHECK(text->size() <= size, "the section is larger than the file");
            mphost::parseDescription(*text);
        }
    } catch (const mphost::HostError& error) {
        FUZZ_CHECK(std::strlen(error.what()) > 0, "a refusal without a message");
    }
    try {
        for (const std::string& name : mpvalidate::readElfExports(*file)) {
            FUZZ_CHECK(name.size() < size, "an exported name is longer than the file");
        }
    } catch (const mpvalidate::CheckFailure& failure) {
        FUZZ_CHECK(std::strlen(failure.what()) > 0, "a refusal without a message");
    }
    return 0;
}

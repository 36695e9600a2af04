// Reads any bytes as what the LV2 generator reads: a module description, and
// after the first NUL byte the LV2 facts (no NUL: no facts). A refusal must be
// a HostError with a message fit to print; an accepted pair must give ports
// with unique C-identifier symbols and ranges in order, groups and presets
// that name what the plug-in has, and Turtle (the presets file too) that a
// strict Turtle reader takes without an error.
#include "FuzzAssert.h"
#include "HostError.h"
#include "Lv2Files.h"
#include "Lv2Generator.h"
#include "TextConversion.h"

#include <serd/serd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace {

struct ReadResult {
    size_t statements = 0;
    size_t errors = 0;
};

SerdStatus countStatement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode*,
                          const SerdNode*, const SerdNode*, const SerdNode*, const SerdNode*) {
    ++static_cast<ReadResult*>(handle)->statements;
    return SERD_SUCCESS;
}

SerdStatus countError(void* handle, const SerdError*) {
    ++static_cast<ReadResult*>(handle)->errors;
    return SERD_SUCCESS;
}

// Reads Turtle strictly; the number of statements, or abort on an error.
void checkTurtle(const std::string& text, const char* what) {
    ReadResult result;
    SerdReader* reader =
        serd_reader_new(SERD_TURTLE, &result, nullptr, nullptr, nullptr, countStatement, nullptr);
    serd_reader_set_strict(reader, true);
    serd_reader_set_error_sink(reader, countError, &result);
    const SerdStatus status =
        serd_reader_read_string(reader, reinterpret_cast<const uint8_t*>(text.c_str()));
    serd_reader_free(reader);
    FUZZ_CHECK(status == SERD_SUCCESS && result.errors == 0, what);
    FUZZ_CHECK(result.statements > 0, "a Turtle file says nothing");
}

bool isCIdentifier(const std::string& text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_')) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view xml = input.substr(0, split);
    const std::string_view facts =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    mplv2::Lv2Bundle bundle;
    try {
        bundle = mplv2::generateLv2Bundle(xml, facts, "Fuzz");
    } catch (const mphost::HostError& error) {
        FUZZ_CHECK(std::strlen(error.what()) > 0, "a refusal without a message");
        FUZZ_CHECK(mphost::isUtf8(error.what()), "a refusal's message is not UTF-8");
        return 0;
    }
    FUZZ_CHECK(!bundle.plugins.empty(), "a bundle without a plug-in");
    for (const auto& plugin : bundle.plugins) {
        std::set<std::string> symbols;
        int32_t lastPin = INT32_MIN;
        for (size_t i = 0; i < plugin.ports.size(); ++i) {
            const auto& port = plugin.ports[i];
            FUZZ_CHECK(isCIdentifier(port.symbol), "a symbol is not a C identifier");
            FUZZ_CHECK(symbols.insert(port.symbol).second, "two ports share a symbol");
            FUZZ_CHECK(i == 0 || port.pinId > lastPin, "ports are not in pin id order");
            lastPin = port.pinId;
            FUZZ_CHECK(port.minimum <= port.defaultValue && port.defaultValue <= port.maximum,
                       "a default outside its range");
            FUZZ_CHECK(port.group < static_cast<int>(plugin.groups.size()),
                       "a port in a group the plug-in lacks");
        }
        for (const auto& group : plugin.groups) {
            FUZZ_CHECK(isCIdentifier(group.symbol), "a group symbol is not a C identifier");
            FUZZ_CHECK(symbols.insert(group.symbol).second, "a group shares a port's symbol");
        }
        for (const auto& preset : plugin.presets) {
            for (const auto& [symbol, value] : preset.values) {
                FUZZ_CHECK(symbols.contains(symbol), "a preset sets a port the plug-in lacks");
            }
        }
    }
    checkTurtle(mplv2::manifestTurtle(bundle), "manifest.ttl does not read as Turtle");
    checkTurtle(mplv2::pluginTurtle(bundle), "the plug-in file does not read as Turtle");
    if (bundle.hasPresets()) {
        checkTurtle(mplv2::presetsTurtle(bundle), "the presets file does not read as Turtle");
    } else {
        FUZZ_CHECK(mplv2::presetsTurtle(bundle).empty(), "a presets file without presets");
    }
    FUZZ_CHECK(!mplv2::tablesSource(bundle).empty(), "no tables");
    return 0;
}

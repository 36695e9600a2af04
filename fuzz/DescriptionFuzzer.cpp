// Reads any bytes as a module description, the way describe, run and
// validate do. A refusal must be a HostError with a message fit to print;
// an accepted description must keep what every tool relies on: non-empty,
// unique module ids, unique pin ids within a module, a known direction and
// rate, a datatype, float samples on audio pins, UTF-8 throughout, and
// reports that can show it.
#include "Description.h"
#include "DescriptionReport.h"
#include "FuzzAssert.h"
#include "HostError.h"
#include "TextConversion.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace {

void checkModule(const mphost::LibraryDescription& description,
                 const mphost::ModuleDescription& module) {
    FUZZ_CHECK(!module.id.empty(), "a module id is empty");
    FUZZ_CHECK(description.findModule(module.id) == &module, "a module id is listed twice");
    FUZZ_CHECK(mphost::isUtf8(module.id) && mphost::isUtf8(module.name) &&
                   mphost::isUtf8(module.category),
               "a module text is not UTF-8");
    std::set<int32_t> ids;
    for (const mphost::PinDescription& pin : module.pins) {
        FUZZ_CHECK(ids.insert(pin.id).second, "a pin id is listed twice");
        FUZZ_CHECK(pin.isInput() != pin.isOutput(), "a pin's direction is unknown");
        FUZZ_CHECK(pin.rate.empty() || pin.isAudio(), "a pin's rate is unknown");
        FUZZ_CHECK(!pin.datatype.empty(), "a pin has no datatype");
        FUZZ_CHECK(!pin.isAudio() || pin.datatype == "float", "an audio pin carries no floats");
        FUZZ_CHECK(mphost::isUtf8(pin.name) && mphost::isUtf8(pin.datatype),
                   "a pin text is not UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mphost::LibraryDescription description;
    try {
        description = mphost::parseDescription(text);
    } catch (const mphost::HostError& error) {
        FUZZ_CHECK(std::strlen(error.what()) > 0, "a refusal without a message");
        FUZZ_CHECK(mphost::isUtf8(error.what()), "a refusal's message is not UTF-8");
        return 0;
    }
    for (const mphost::ModuleDescription& module : description.modules) {
        checkModule(description, module);
    }
    // The JSON writer throws on text that is not UTF-8; nothing here catches it.
    const std::string json = mphost::descriptionJson(description).dump();
    const std::string table = mphost::descriptionTable(description);
    FUZZ_CHECK(!json.empty() && !table.empty(), "a report is empty");
    return 0;
}

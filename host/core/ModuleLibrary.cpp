/*
 * Fetches the factory through the resolved entry and parses the description text, and both report
 * failures with the library's path.
 */
#include "ModuleLibrary.h"

#include "HostError.h"
#include "MpResult.h"
#include "TextConversion.h"

namespace mphost {

gmpi::IMpFactory* ModuleLibrary::factory() const {
    void* out = nullptr;
    const int32_t result = entry_(&out);
    if (result != mpOk || out == nullptr) {
        throw HostError("MP_GetFactory of '" + pathToUtf8(path_) + "' failed (result " +
                        std::to_string(result) + ")");
    }
    return static_cast<gmpi::IMpFactory*>(out);
}

LibraryDescription ModuleLibrary::description() const {
    const std::optional<std::string> text = descriptionText();
    if (!text) {
        throw HostError("'" + pathToUtf8(path_) + "' carries no module description");
    }
    // The path goes before the parser's message so that the error names the library.
    try {
        return parseDescription(*text);
    } catch (const HostError& error) {
        throw HostError("'" + pathToUtf8(path_) + "': " + error.what());
    }
}

} // namespace mphost

/*
 * Turns a CheckContext into a JSON document and back, so a child process that does not share the
 * runner's memory can rebuild the context. contextToText writes the library path, each module with
 * its pins, the description problem, the seed, the block sizes and the fuzz seconds.
 * contextFromText reads the same keys in the same shape. Texts travel as arrays of byte values
 * rather than JSON strings, so bytes that are not valid UTF-8 come back unchanged. A malformed
 * document, a missing key or a wrong type all surface as one std::runtime_error.
 */
#include "runner/ContextText.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace mpvalidate {

namespace {

// Texts from the library's description go as their bytes, so that they come
// back exactly, whether or not they are valid UTF-8.
nlohmann::json bytesOf(const std::string& text) {
    // A vector of uint8_t becomes a JSON array with one number per byte: "ab" becomes [97,98].
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string textOf(const nlohmann::json& bytes) {
    // Throws a json exception when the value is not an array of numbers; contextFromText rewraps
    // that exception as its runtime_error.
    const auto units = bytes.get<std::vector<uint8_t>>();
    return std::string(units.begin(), units.end());
}

} // namespace

std::string contextToText(const CheckContext& context) {
    nlohmann::json modules = nlohmann::json::array();
    for (const ModuleDescription& module : context.modules) {
        nlohmann::json pins = nlohmann::json::array();
        for (const PinDescription& pin : module.pins) {
            pins.push_back({{"id", pin.id},
                            {"name", bytesOf(pin.name)},
                            {"direction", bytesOf(pin.direction)},
                            {"datatype", bytesOf(pin.datatype)},
                            {"rate", bytesOf(pin.rate)}});
        }
        modules.push_back({{"id", bytesOf(module.id)},
                           {"name", bytesOf(module.name)},
                           {"category", bytesOf(module.category)},
                           {"pins", pins}});
    }
    // The path goes as its UTF-8 form, copied into a std::string of the same bytes because
    // u8string holds char8_t.
    const std::u8string library = context.library.u8string();
    const nlohmann::json document = {
        {"library", bytesOf(std::string(library.begin(), library.end()))},
        {"modules", modules},
        {"descriptionProblem", bytesOf(context.descriptionProblem)},
        {"seed", context.seed},
        {"blockSizes", context.blockSizes},
        {"fuzzSeconds", context.fuzzSeconds},
    };
    return document.dump();
}

CheckContext contextFromText(const std::string& text) {
    try {
        const nlohmann::json document = nlohmann::json::parse(text);
        CheckContext context;
        const std::string library = textOf(document.at("library"));
        // Rebuilt from char8_t so the path reads the bytes as UTF-8, which undoes contextToText's
        // u8string conversion.
        context.library = std::filesystem::path(std::u8string(library.begin(), library.end()));
        for (const nlohmann::json& module : document.at("modules")) {
            ModuleDescription description;
            description.id = textOf(module.at("id"));
            description.name = textOf(module.at("name"));
            description.category = textOf(module.at("category"));
            for (const nlohmann::json& pin : module.at("pins")) {
                // Brace initialisation fills PinDescription in member order, so the order id,
                // name, direction, datatype, rate has to follow its members.
                description.pins.push_back({pin.at("id").get<int32_t>(), textOf(pin.at("name")),
                                            textOf(pin.at("direction")), textOf(pin.at("datatype")),
                                            textOf(pin.at("rate"))});
            }
            context.modules.push_back(std::move(description));
        }
        context.descriptionProblem = textOf(document.at("descriptionProblem"));
        context.seed = document.at("seed").get<uint64_t>();
        context.blockSizes = document.at("blockSizes").get<std::vector<int32_t>>();
        context.fuzzSeconds = document.at("fuzzSeconds").get<double>();
        return context;
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("not a check context: ") + error.what());
    }
}

} // namespace mpvalidate

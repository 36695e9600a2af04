/*
 * Turns description XML into LibraryDescription. Reading goes root, then each Plugin child, then
 * each Pin under its Audio child. Each pin is parsed, validated by checkPin against the pins
 * already accepted for its module, and then appended. The first violation throws HostError with a
 * message naming the module and pin, and no partial description is returned.
 */
#include "Description.h"

#include "HostError.h"

#include "XmlTree.h"

#include <charconv>

namespace mphost {

namespace {

int32_t parsePinId(const XmlElement& pin, const std::string& moduleId) {
    const std::string text = pin.attribute("id");
    int32_t id = 0;
    // from_chars rejects "" and signs other than '-'. It reports a value beyond int32_t as an
    // error. It leaves end short of the text for trailing characters, as in "12x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw HostError("the description of module \"" + moduleId + "\" has a Pin whose id \"" +
                        text + "\" is not a whole number");
    }
    return id;
}

// What every tool relies on in a pin: a known direction and rate, a
// datatype, float samples on an audio pin, and an id no other pin has.
void checkPin(const PinDescription& pin, const ModuleDescription& module) {
    const std::string where =
        "the description of module \"" + module.id + "\" has a Pin " + std::to_string(pin.id);
    // direction must be exactly "in" or "out"; an empty direction fails too.
    if (!pin.isInput() && !pin.isOutput()) {
        throw HostError(where + " whose direction \"" + pin.direction +
                        "\" is neither \"in\" nor \"out\"");
    }
    // An empty rate means a control pin; any other rate must be exactly "audio".
    if (!pin.rate.empty() && !pin.isAudio()) {
        throw HostError(where + " whose rate \"" + pin.rate + "\" is not \"audio\"");
    }
    if (pin.datatype.empty()) {
        throw HostError(where + " without a datatype");
    }
    if (pin.isAudio() && pin.datatype != "float") {
        throw HostError(where + " whose samples are \"" + pin.datatype + "\", not \"float\"");
    }
    // module does not yet hold this pin, since the caller appends it only after this check, so
    // finding the id means an earlier pin already has it.
    if (module.findPin(pin.id) != nullptr) {
        throw HostError(where + " twice");
    }
}

} // namespace

const PinDescription* ModuleDescription::findPin(int32_t pinId) const {
    for (const auto& pin : pins) {
        if (pin.id == pinId) {
            return &pin;
        }
    }
    return nullptr;
}

const ModuleDescription* LibraryDescription::findModule(std::string_view id) const {
    for (const auto& module : modules) {
        if (module.id == id) {
            return &module;
        }
    }
    return nullptr;
}

LibraryDescription parseDescription(std::string_view xml) {
    XmlElement root;
    try {
        root = readXmlTree(xml);
    } catch (const HostError& error) {
        // The reader's message is prefixed, so it reads as "the description ..." wherever it is
        // shown.
        throw HostError(std::string("the description ") + error.what());
    }
    if (root.name != "PluginList") {
        throw HostError("the description's root element is <" + root.name + ">, not <PluginList>");
    }
    LibraryDescription description;
    for (const XmlElement& plugin : root.children) {
        // Children of the root other than Plugin are ignored, as are non-Pin children of Audio.
        if (plugin.name != "Plugin") {
            continue;
        }
        ModuleDescription module;
        module.id = plugin.attribute("id");
        if (module.id.empty()) {
            throw HostError("the description has a Plugin without an id");
        }
        // Module ids are compared only with modules already accepted, so the second Plugin with an
        // id is the one rejected.
        if (description.findModule(module.id) != nullptr) {
            throw HostError("the description has two Plugins with the id \"" + module.id + "\"");
        }
        module.name = plugin.attribute("name");
        module.category = plugin.attribute("category");
        // A Plugin without an Audio child is kept with no pins.
        if (const XmlElement* audio = plugin.child("Audio")) {
            for (const XmlElement& pin : audio->children) {
                if (pin.name != "Pin") {
                    continue;
                }
                PinDescription pinDescription;
                pinDescription.id = parsePinId(pin, module.id);
                pinDescription.name = pin.attribute("name");
                pinDescription.direction = pin.attribute("direction");
                pinDescription.datatype = pin.attribute("datatype");
                pinDescription.rate = pin.attribute("rate");
                checkPin(pinDescription, module);
                module.pins.push_back(std::move(pinDescription));
            }
        }
        description.modules.push_back(std::move(module));
    }
    return description;
}

} // namespace mphost

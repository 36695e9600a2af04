/*
 * Holds the single table of known pin datatypes and answers lookups by exact name. It also builds
 * the comma-joined list of known names and picks a pin's framework code. It collects a message for
 * each pin of a module whose datatype is unknown.
 */
#include "Datatypes.h"

#include "MpDatatype.h"

namespace mphost {

namespace {

constexpr DatatypeInfo table[] = {
    {"float", DatatypeInfo::Float, mpFloatControlData, mpFloatPayloadBytes},
    {"int", DatatypeInfo::Int, mpIntControlData, mpIntPayloadBytes},
    {"bool", DatatypeInfo::Bool, mpBoolControlData, mpBoolPayloadBytes},
};

} // namespace

std::span<const DatatypeInfo> datatypes() {
    return table;
}

const DatatypeInfo* findDatatype(std::string_view name) {
    for (const DatatypeInfo& entry : table) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::string knownDatatypeNames() {
    std::string names;
    for (const DatatypeInfo& entry : table) {
        // Joins the names with ", " after the first, giving "float, int, bool".
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    return names;
}

std::optional<int32_t> datatypeCode(const PinDescription& pin) {
    const DatatypeInfo* entry = findDatatype(pin.datatype);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // parseDescription allows only float samples on an audio pin.
    return pin.isAudio() ? mpAudioData : entry->controlCode;
}

std::vector<std::string> unknownDatatypes(const ModuleDescription& module) {
    std::vector<std::string> messages;
    for (const PinDescription& pin : module.pins) {
        // Every unknown pin gets its own message, so a module with two bad pins yields two.
        if (findDatatype(pin.datatype) == nullptr) {
            messages.push_back("module \"" + module.id + "\" pin " + std::to_string(pin.id) +
                               " \"" + pin.name + "\" has the datatype \"" + pin.datatype +
                               "\", which is none of the known " + knownDatatypeNames());
        }
    }
    return messages;
}

} // namespace mphost

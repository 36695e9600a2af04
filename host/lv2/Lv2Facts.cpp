/*
 * Reads the LV2 facts JSON into Lv2Facts by descending from the document to its modules, and from
 * each module to its groups, presets and pins. Small readers each return a value or nothing, or
 * throw HostError through refuse. Each reader gets a "where" text that grows on the way down, such
 * as module "gain", pin 2, unit, so every message names the exact spot. onlyKeys runs at each
 * level with fixed keys before any value there is read. Presets have no fixed keys because their
 * keys are pin ids. Only shape and JSON types are checked here.
 */
#include "Lv2Facts.h"

#include "HostError.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace mplv2 {

namespace {

using mphost::HostError;
using nlohmann::json;

// Every refusal passes through here, for example "LV2 facts: module "gain", pin 2: minimum is not
// a number". Because it is [[noreturn]], callers need no return after calling it.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
    throw HostError("LV2 facts: " + where + ": " + what);
}

// Returns its argument unchanged so it can be chained, but most callers here use it only for the
// check.
const json& objectAt(const json& value, const std::string& where) {
    if (!value.is_object()) {
        refuse(where, "is not an object");
    }
    return value;
}

// Each key is compared against every known name, and an empty object passes. nlohmann::json keeps
// objects in key order, so the first unknown key in that order is the one reported, together with
// all the known names in the order given.
void onlyKeys(const json& object, std::initializer_list<std::string_view> known,
              const std::string& where) {
    for (const auto& [key, value] : object.items()) {
        bool found = false;
        for (std::string_view name : known) {
            found = found || key == name;
        }
        if (!found) {
            std::string list;
            for (std::string_view name : known) {
                list += (list.empty() ? "" : ", ") + std::string(name);
            }
            refuse(where, "has the unknown fact \"" + key + "\" (known: " + list + ")");
        }
    }
}

// An absent key gives nullopt and a non-string value refuses. An empty string is returned as it
// is, so callers decide whether it counts.
std::optional<std::string> text(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        refuse(where, std::string(key) + " is not a string");
    }
    return found->get<std::string>();
}

// Integer and floating JSON numbers are both accepted and returned as double. Only finite values
// get through.
std::optional<double> number(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (!found->is_number()) {
        refuse(where, std::string(key) + " is not a number");
    }
    const double value = found->get<double>();
    if (!std::isfinite(value)) {
        refuse(where, std::string(key) + " is not a finite number");
    }
    return value;
}

// Only JSON integers from 0 to INT32_MAX pass. For example 3 passes, while -1, 2.5 and 2.0 are
// refused, because a number written with a fraction is not an integer to nlohmann::json.
std::optional<int64_t> whole(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (!found->is_number_integer() || found->get<int64_t>() < 0 ||
        found->get<int64_t>() > INT32_MAX) {
        refuse(where, std::string(key) + " is not a whole number from 0 to 2147483647");
    }
    return found->get<int64_t>();
}

// Serves both the document and each module. An absent author gives nullopt, and a present one must
// be an object with a non-empty name. Email and homepage default to empty.
std::optional<Lv2Author> author(const json& object, const std::string& where) {
    const auto found = object.find("author");
    if (found == object.end()) {
        return std::nullopt;
    }
    const std::string at = where + ", author";
    objectAt(*found, at);
    onlyKeys(*found, {"name", "email", "homepage"}, at);
    Lv2Author result;
    result.name = text(*found, "name", at).value_or("");
    result.email = text(*found, "email", at).value_or("");
    result.homepage = text(*found, "homepage", at).value_or("");
    if (result.name.empty()) {
        refuse(at, "has no name");
    }
    return result;
}

// An absent key reads as false, so "cv": false and no cv at all give the same result.
bool flag(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return false;
    }
    if (!found->is_boolean()) {
        refuse(where, std::string(key) + " is not true or false");
    }
    return found->get<bool>();
}

// A string becomes lv2Name and leaves label and symbol empty. An object leaves lv2Name empty.
// Which fields are filled is how the bundle tells an LV2 unit from the author's own. A string is
// not checked against LV2's units here.
Lv2UnitFacts unitFacts(const json& value, const std::string& where) {
    const std::string at = where + ", unit";
    Lv2UnitFacts unit;
    if (value.is_string()) {
        unit.lv2Name = value.get<std::string>();
        return unit;
    }
    if (!value.is_object()) {
        refuse(at, "is neither the name of an LV2 unit nor an object with label and symbol");
    }
    onlyKeys(value, {"label", "symbol"}, at);
    unit.label = text(value, "label", at).value_or("");
    unit.symbol = text(value, "symbol", at).value_or("");
    if (unit.label.empty() || unit.symbol.empty()) {
        refuse(at, "a unit of one's own needs a label and a symbol");
    }
    return unit;
}

Lv2PinFacts pinFacts(const json& object, const std::string& where) {
    objectAt(object, where);
    onlyKeys(object,
             {"minimum", "maximum", "default", "symbol", "cv", "comment", "unit", "scalePoints",
              "logarithmic", "group", "channel"},
             where);
    Lv2PinFacts pin;
    pin.minimum = number(object, "minimum", where);
    pin.maximum = number(object, "maximum", where);
    pin.defaultValue = number(object, "default", where);
    pin.symbol = text(object, "symbol", where);
    pin.cv = flag(object, "cv", where);
    pin.comment = text(object, "comment", where);
    if (const auto unit = object.find("unit"); unit != object.end()) {
        pin.unit = unitFacts(*unit, where);
    }
    if (const auto points = object.find("scalePoints"); points != object.end()) {
        objectAt(*points, where + ", scalePoints");
        // Each key is the value as written, kept as text so buildLv2Bundle can quote it. The keys
        // arrive in text order, so "10" comes before "2".
        for (const auto& [value, label] : points->items()) {
            if (!label.is_string()) {
                refuse(where + ", scalePoints", "the label of " + value + " is not a string");
            }
            pin.scalePoints.emplace_back(value, label.get<std::string>());
        }
    }
    pin.logarithmic = flag(object, "logarithmic", where);
    pin.group = text(object, "group", where);
    pin.channel = text(object, "channel", where);
    return pin;
}

// type starts as "Group". value_or(group.type) keeps that default when the key is absent.
Lv2GroupFacts groupFacts(const json& object, const std::string& where) {
    objectAt(object, where);
    onlyKeys(object, {"name", "type"}, where);
    Lv2GroupFacts group;
    group.name = text(object, "name", where).value_or("");
    group.type = text(object, "type", where).value_or(group.type);
    if (group.name.empty()) {
        refuse(where, "has no name");
    }
    return group;
}

// Keys are pin ids, which form no fixed set, so there is no onlyKeys check. Each value must be a
// finite number, and a preset with no pins is refused.
Lv2PresetFacts presetFacts(const json& object, const std::string& where) {
    objectAt(object, where);
    Lv2PresetFacts preset;
    for (const auto& [pin, value] : object.items()) {
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            refuse(where, "the value of pin " + pin + " is not a finite number");
        }
        preset.values.emplace_back(pin, value.get<double>());
    }
    if (preset.values.empty()) {
        refuse(where, "sets no pin");
    }
    return preset;
}

Lv2ModuleFacts moduleFacts(const json& object, const std::string& where) {
    objectAt(object, where);
    onlyKeys(object,
             {"uri", "class", "license", "author", "minorVersion", "microVersion", "comment",
              "groups", "presets", "pins"},
             where);
    Lv2ModuleFacts module;
    module.uri = text(object, "uri", where);
    module.pluginClass = text(object, "class", where);
    module.license = text(object, "license", where);
    module.author = author(object, where);
    module.minorVersion = whole(object, "minorVersion", where);
    module.microVersion = whole(object, "microVersion", where);
    module.comment = text(object, "comment", where);
    if (const auto groups = object.find("groups"); groups != object.end()) {
        objectAt(*groups, where + ", groups");
        for (const auto& [symbol, value] : groups->items()) {
            // Groups are stored by their symbol. Whether pins refer to them is left to
            // buildLv2Bundle.
            module.groups[symbol] = groupFacts(value, where + ", group \"" + symbol + "\"");
        }
    }
    if (const auto presets = object.find("presets"); presets != object.end()) {
        objectAt(*presets, where + ", presets");
        // Presets stay a list of name and values pairs, in the JSON object's key order.
        for (const auto& [name, value] : presets->items()) {
            module.presets.emplace_back(name,
                                        presetFacts(value, where + ", preset \"" + name + "\""));
        }
    }
    if (const auto pins = object.find("pins"); pins != object.end()) {
        objectAt(*pins, where + ", pins");
        // Pin ids stay the keys as written, so a non-numeric id still reaches buildLv2Bundle,
        // which names it.
        for (const auto& [id, value] : pins->items()) {
            module.pins[id] = pinFacts(value, where + ", pin " + id);
        }
    }
    return module;
}

} // namespace

Lv2Facts parseLv2Facts(std::string_view text) {
    json document;
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::exception& error) {
        // The reader's message may quote the bytes it stopped at; only ASCII
        // of it is kept, so the message stays printable.
        std::string message = error.what();
        for (char& c : message) {
            if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
                c = '?';
            }
        }
        throw HostError("LV2 facts: not JSON: " + message);
    }
    objectAt(document, "the document");
    onlyKeys(document, {"license", "author", "modules"}, "the document");
    Lv2Facts facts;
    // The qualification is needed because the parameter named text hides the reader function of
    // the same name.
    facts.license = mplv2::text(document, "license", "the document");
    facts.author = author(document, "the document");
    if (const auto modules = document.find("modules"); modules != document.end()) {
        objectAt(*modules, "modules");
        for (const auto& [id, value] : modules->items()) {
            // Each module's place reads module "<id>", and every deeper message starts with it.
            facts.modules[id] = moduleFacts(value, "module \"" + id + "\"");
        }
    }
    return facts;
}

} // namespace mplv2

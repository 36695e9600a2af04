#include "Lv2Bundle.h"

#include "HostError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>

namespace mplv2 {

namespace {

using mphost::HostError;

// The plug-in classes of lv2core, by their local names.
constexpr std::array<std::string_view, 38> pluginClasses = {
    "AllpassPlugin",    "AmplifierPlugin",  "AnalyserPlugin",   "BandpassPlugin",
    "ChorusPlugin",     "CombPlugin",       "CompressorPlugin", "ConstantPlugin",
    "ConverterPlugin",  "DelayPlugin",      "DistortionPlugin", "DynamicsPlugin",
    "EQPlugin",         "EnvelopePlugin",   "ExpanderPlugin",   "FilterPlugin",
    "FlangerPlugin",    "FunctionPlugin",   "GatePlugin",       "GeneratorPlugin",
    "HighpassPlugin",   "InstrumentPlugin", "LimiterPlugin",    "LowpassPlugin",
    "MIDIPlugin",       "MixerPlugin",      "ModulatorPlugin",  "MultiEQPlugin",
    "OscillatorPlugin", "ParaEQPlugin",     "PhaserPlugin",     "PitchPlugin",
    "ReverbPlugin",     "SimulatorPlugin",  "SpatialPlugin",    "SpectralPlugin",
    "UtilityPlugin",    "WaveshaperPlugin"};

constexpr const char* defaultClass = "UtilityPlugin";

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isCIdentifier(const std::string& text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '_'; });
}

std::string percentEncode(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// A URI an LV2 host can take as written in Turtle (<…>): a scheme, then no
// space, control character or one of <>"{}|^`\.
void checkUri(const std::string& uri, const std::string& where) {
    const size_t colon = uri.find(':');
    const bool schemeOk =
        colon != std::string::npos && colon > 0 &&
        ((uri[0] >= 'a' && uri[0] <= 'z') || (uri[0] >= 'A' && uri[0] <= 'Z')) &&
        std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; });
    if (!schemeOk || colon + 1 == uri.size()) {
        throw HostError(where + ": uri \"" + uri + "\" has no scheme (such as urn: or https:)");
    }
    for (const char c : uri) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F ||
            std::string_view("<>\"{}|^`\\").find(c) != std::string_view::npos) {
            throw HostError(where + ": uri \"" + uri +
                            "\" holds a space, control character or one of <>\"{}|^`\\; "
                            "percent-encode it");
        }
    }
}

std::string numberText(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string pinWhere(const mphost::ModuleDescription& module, const mphost::PinDescription& pin) {
    return "LV2 facts: module \"" + module.id + "\", pin " + std::to_string(pin.id) + " \"" +
           pin.name + "\"";
}

// Converts a fact to the float a control port holds; a value that does not
// fit a float is refused.
float portFloat(double value, const std::string& where, const char* fact) {
    if (std::fabs(value) > 3.4028234663852886e38) {
        throw HostError(where + ": " + fact + " " + numberText(value) + " does not fit a float");
    }
    return static_cast<float>(value);
}

void fillControlInput(Lv2Port& port, const Lv2PinFacts* facts, const std::string& where) {
    std::optional<double> minimum = facts ? facts->minimum : std::nullopt;
    std::optional<double> maximum = facts ? facts->maximum : std::nullopt;
    std::optional<double> defaultValue = facts ? facts->defaultValue : std::nullopt;
    if (port.datatype == PortDatatype::bool8) {
        for (auto [value, fact] : {std::pair{minimum, "minimum"}, std::pair{maximum, "maximum"},
                                   std::pair{defaultValue, "default"}}) {
            if (value && *value != 0.0 && *value != 1.0) {
                throw HostError(where + ": " + fact + " " + numberText(*value) +
                                " of a bool pin is neither 0 nor 1");
            }
        }
        minimum = minimum.value_or(0.0);
        maximum = maximum.value_or(1.0);
        defaultValue = defaultValue.value_or(0.0);
    }
    for (auto [value, fact] : {std::pair{minimum, "minimum"}, std::pair{maximum, "maximum"},
                               std::pair{defaultValue, "default"}}) {
        if (!value) {
            throw HostError(where + ": " + fact +
                            " is missing; a control input needs minimum, maximum and default");
        }
        if (port.datatype == PortDatatype::int32 &&
            (std::trunc(*value) != *value || std::fabs(*value) > 16777216.0)) {
            throw HostError(where + ": " + fact + " " + numberText(*value) +
                            " of an int pin is not a whole number from -16777216 to 16777216");
        }
    }
    if (*minimum > *maximum) {
        throw HostError(where + ": minimum " + numberText(*minimum) + " is above maximum " +
                        numberText(*maximum));
    }
    if (*defaultValue < *minimum || *defaultValue > *maximum) {
        throw HostError(where + ": default " + numberText(*defaultValue) + " is outside minimum " +
                        numberText(*minimum) + " to maximum " + numberText(*maximum));
    }
    port.minimum = portFloat(*minimum, where, "minimum");
    port.maximum = portFloat(*maximum, where, "maximum");
    port.defaultValue = portFloat(*defaultValue, where, "default");
}

Lv2Port makePort(const mphost::ModuleDescription& module, const mphost::PinDescription& pin,
                 const Lv2PinFacts* facts) {
    const std::string where = pinWhere(module, pin);
    Lv2Port port;
    port.pinId = pin.id;
    port.name = pin.name.empty() ? "Pin " + std::to_string(pin.id) : pin.name;
    if (pin.isAudio()) {
        port.kind = pin.isInput() ? PortKind::audioIn : PortKind::audioOut;
    } else {
        port.kind = pin.isInput() ? PortKind::controlIn : PortKind::controlOut;
        if (pin.datatype == "float") {
            port.datatype = PortDatatype::float32;
        } else if (pin.datatype == "int") {
            port.datatype = PortDatatype::int32;
        } else if (pin.datatype == "bool") {
            port.datatype = PortDatatype::bool8;
        } else {
            throw HostError(where + ": its datatype \"" + pin.datatype +
                            "\" has no LV2 port (float, int and bool have)");
        }
    }
    if (facts != nullptr && facts->cv) {
        if (!pin.isAudio()) {
            throw HostError(where + ": cv is given, but the pin is not audio-rate");
        }
        port.cv = true;
    }
    port.optional = port.cv || port.kind == PortKind::controlOut;
    if (port.kind == PortKind::controlIn) {
        fillControlInput(port, facts, where);
    } else if (facts != nullptr) {
        for (auto [value, fact] :
             {std::pair{facts->minimum, "minimum"}, std::pair{facts->maximum, "maximum"},
              std::pair{facts->defaultValue, "default"}}) {
            if (value) {
                throw HostError(where + ": " + fact +
                                " is given, but only a control input has one");
            }
        }
    }
    if (facts != nullptr && facts->symbol) {
        if (!isCIdentifier(*facts->symbol)) {
            throw HostError(where + ": symbol \"" + *facts->symbol +
                            "\" is not a C identifier (letters, digits and _, not a digit first)");
        }
        port.symbol = *facts->symbol;
    } else {
        port.symbol = symbolFromName(pin.name, pin.id);
    }
    return port;
}

// The module's facts by pin id; a key that names no pin of the module is
// refused.
std::map<int32_t, const Lv2PinFacts*> pinFactsById(const mphost::ModuleDescription& module,
                                                   const Lv2ModuleFacts* facts) {
    std::map<int32_t, const Lv2PinFacts*> result;
    if (facts == nullptr) {
        return result;
    }
    for (const auto& [key, pin] : facts->pins) {
        int32_t id = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
        if (key.empty() || error != std::errc() || end != key.data() + key.size() ||
            module.findPin(id) == nullptr) {
            throw HostError("LV2 facts: module \"" + module.id + "\", pin " + key +
                            ": the description has no pin with this id");
        }
        if (result.contains(id)) {
            throw HostError("LV2 facts: module \"" + module.id + "\", pin " + key +
                            ": given twice (as " + std::to_string(id) + ")");
        }
        result[id] = &pin;
    }
    return result;
}

Lv2Plugin makePlugin(const mphost::ModuleDescription& module, const Lv2Facts& facts,
                     const std::string& library) {
    const auto found = facts.modules.find(module.id);
    const Lv2ModuleFacts* moduleFacts = found == facts.modules.end() ? nullptr : &found->second;
    const std::string where = "LV2 facts: module \"" + module.id + "\"";
    Lv2Plugin plugin;
    plugin.moduleId = module.id;
    plugin.name = module.name.empty() ? module.id : module.name;
    plugin.uri = defaultPluginUri(library, module.id);
    plugin.pluginClass = defaultClass;
    plugin.license = facts.license.value_or("");
    if (facts.author) {
        plugin.author = *facts.author;
    }
    if (moduleFacts != nullptr) {
        plugin.uri = moduleFacts->uri.value_or(plugin.uri);
        plugin.pluginClass = moduleFacts->pluginClass.value_or(plugin.pluginClass);
        plugin.license = moduleFacts->license.value_or(plugin.license);
        if (moduleFacts->author) {
            plugin.author = *moduleFacts->author;
        }
        plugin.minorVersion = moduleFacts->minorVersion.value_or(plugin.minorVersion);
        plugin.microVersion = moduleFacts->microVersion.value_or(plugin.microVersion);
    }
    checkUri(plugin.uri, where);
    if (std::find(pluginClasses.begin(), pluginClasses.end(), plugin.pluginClass) ==
        pluginClasses.end()) {
        throw HostError(where + ": class \"" + plugin.pluginClass +
                        "\" is not a plug-in class of LV2 (such as ConverterPlugin or "
                        "UtilityPlugin; give the name without lv2:)");
    }
    if (!plugin.license.empty()) {
        checkUri(plugin.license, where + ", license");
    }
    if (!plugin.author.homepage.empty()) {
        checkUri(plugin.author.homepage, where + ", author homepage");
    }
    if (!plugin.author.email.empty()) {
        checkUri("mailto:" + plugin.author.email, where + ", author email");
    }

    const auto pinFacts = pinFactsById(module, moduleFacts);
    std::vector<const mphost::PinDescription*> pins;
    for (const auto& pin : module.pins) {
        pins.push_back(&pin);
    }
    std::sort(pins.begin(), pins.end(), [](auto* a, auto* b) { return a->id < b->id; });
    std::map<std::string, const mphost::PinDescription*> symbols;
    for (const auto* pin : pins) {
        const auto facts = pinFacts.find(pin->id);
        Lv2Port port = makePort(module, *pin, facts == pinFacts.end() ? nullptr : facts->second);
        if (const auto [other, added] = symbols.emplace(port.symbol, pin); !added) {
            throw HostError(pinWhere(module, *pin) + ": symbol \"" + port.symbol +
                            "\" is also pin " + std::to_string(other->second->id) + "'s; give " +
                            "one of them a symbol of its own");
        }
        plugin.ports.push_back(std::move(port));
    }
    return plugin;
}

} // namespace

std::string defaultPluginUri(const std::string& library, const std::string& moduleId) {
    return "urn:mpmodule:" + percentEncode(library) + ":" + percentEncode(moduleId);
}

std::string symbolFromName(const std::string& name, int32_t pinId) {
    std::string symbol;
    bool gap = false;
    for (const char c : name) {
        if (isAsciiAlnum(c)) {
            if (gap && !symbol.empty()) {
                symbol += '_';
            }
            gap = false;
            symbol += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            gap = true;
        }
    }
    if (symbol.empty()) {
        // A negative id is written with m for its minus sign.
        const int64_t id = pinId;
        return id < 0 ? "pin_m" + std::to_string(-id) : "pin_" + std::to_string(id);
    }
    if (symbol[0] >= '0' && symbol[0] <= '9') {
        symbol.insert(symbol.begin(), '_');
    }
    return symbol;
}

Lv2Bundle buildLv2Bundle(const mphost::LibraryDescription& description, const Lv2Facts& facts,
                         const std::string& library) {
    if (library.empty() || !std::all_of(library.begin(), library.end(), [](char c) {
            return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
        })) {
        throw HostError("the library name \"" + library +
                        "\" is not made of ASCII letters, digits and -._ only");
    }
    for (const auto& [id, module] : facts.modules) {
        if (description.findModule(id) == nullptr) {
            throw HostError("LV2 facts: module \"" + id + "\": the description has no such module");
        }
    }
    if (description.modules.empty()) {
        throw HostError("the description has no module, so the bundle would have no plug-in");
    }
    Lv2Bundle bundle;
    bundle.library = library;
    std::set<std::string> uris;
    for (const auto& module : description.modules) {
        Lv2Plugin plugin = makePlugin(module, facts, library);
        if (!uris.insert(plugin.uri).second) {
            throw HostError("LV2 facts: module \"" + module.id + "\": uri \"" + plugin.uri +
                            "\" is another module's too");
        }
        bundle.plugins.push_back(std::move(plugin));
    }
    return bundle;
}

} // namespace mplv2

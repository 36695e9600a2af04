/*
 * Turns a library description and optional LV2 facts into an Lv2Bundle holding one Lv2Plugin per
 * module, checking every fact as it goes and throwing HostError with a message that names the
 * module, pin, group or preset at fault. buildLv2Bundle checks the library name and the facts'
 * module ids, then calls makePlugin for each module. makePlugin sets plugin-level fields, letting
 * module facts override library-wide facts and defaults, and checks URIs and class. It then builds
 * one port per pin in ascending pin id through makePort, and only then adds groups and presets,
 * which need the finished ports' symbols and ranges. Any failure aborts the whole build, so no
 * partial bundle is returned.
 */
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

// Class classFromCategory falls back to when the last part of a category matches no entry of
// categoryClasses.
constexpr const char* defaultClass = "UtilityPlugin";

// The units of LV2's units vocabulary, by their local names.
constexpr std::array<std::string_view, 24> lv2Units = {
    "bar",   "beat", "bpm",  "cent", "cm",  "coef", "db",  "degree",
    "frame", "hz",   "inch", "khz",  "km",  "m",    "mhz", "midiNote",
    "mile",  "min",  "mm",   "ms",   "oct", "pc",   "s",   "semitone12TET"};

// The group classes of LV2's port groups this generator writes, with the
// channels (designations) each holds; a DiscreteGroup's pins have none.
struct GroupType {
    // Compared with a group's type as given in the facts, such as "StereoGroup".
    std::string_view name;
    // Each channel a group of this type must have exactly one pin on; empty means its pins carry
    // no channel.
    std::vector<std::string_view> channels;
};

// Built once on first call and then shared; addGroups looks a type up here by name, both to refuse
// unknown types and to fetch a type's channel list.
const std::vector<GroupType>& groupTypes() {
    static const std::vector<GroupType> types = {{"DiscreteGroup", {}},
                                                 {"MonoGroup", {"center"}},
                                                 {"StereoGroup", {"left", "right"}},
                                                 {"MidSideGroup", {"center", "side"}}};
    return types;
}

// Description categories and the plug-in class each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> categoryClasses = {{
    {"conversion", "ConverterPlugin"},
    {"converter", "ConverterPlugin"},
    {"converters", "ConverterPlugin"},
    {"mixing", "MixerPlugin"},
    {"mixer", "MixerPlugin"},
    {"filter", "FilterPlugin"},
    {"filters", "FilterPlugin"},
    {"delay", "DelayPlugin"},
    {"reverb", "ReverbPlugin"},
    {"dynamics", "DynamicsPlugin"},
    {"distortion", "DistortionPlugin"},
    {"waveshaper", "WaveshaperPlugin"},
    {"oscillator", "OscillatorPlugin"},
    {"oscillators", "OscillatorPlugin"},
    {"modulation", "ModulatorPlugin"},
    {"modulators", "ModulatorPlugin"},
    {"spatial", "SpatialPlugin"},
    {"spectral", "SpectralPlugin"},
    {"analysis", "AnalyserPlugin"},
    {"analyser", "AnalyserPlugin"},
    {"analyzer", "AnalyserPlugin"},
    {"generator", "GeneratorPlugin"},
    {"generators", "GeneratorPlugin"},
    {"instrument", "InstrumentPlugin"},
    {"instruments", "InstrumentPlugin"},
    {"synthesis", "InstrumentPlugin"},
    {"eq", "EQPlugin"},
    {"envelope", "EnvelopePlugin"},
    {"pitch", "PitchPlugin"},
    {"utility", "UtilityPlugin"},
}};

// Tests ASCII ranges only, unlike std::isalnum, so the result never depends on the locale and any
// byte above 0x7F counts as not alphanumeric.
bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Used for port and group symbols: "gain_2" passes, while "2gain", "" and any text holding a space
// or a non-ASCII byte fail.
bool isCIdentifier(const std::string& text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '_'; });
}

// Keeps ASCII letters, digits and -._~ and writes every other byte as %XX in uppercase hex, so "a
// b" becomes "a%20b" (space is 0x20: high nibble 2, low nibble 0). It works byte by byte, so a
// multibyte UTF-8 character turns into several %XX groups.
std::string percentEncode(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Cast to unsigned char so that shifting a byte above 0x7F gives a high nibble from 8 to
        // 15 instead of a negative index into hex.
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
    // The scheme is the text before the first colon; it must start with an ASCII letter, hold only
    // letters, digits and +-., and be followed by at least one character. "urn:x" passes, while
    // ":x", "1a:x" and "urn:" fail.
    const size_t colon = uri.find(':');
    const bool schemeOk =
        colon != std::string::npos && colon > 0 &&
        ((uri[0] >= 'a' && uri[0] <= 'z') || (uri[0] >= 'A' && uri[0] <= 'Z')) &&
        std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; });
    if (!schemeOk || colon + 1 == uri.size()) {
        throw HostError(where + ": uri \"" + uri + "\" has no scheme (such as urn: or https:)");
    }
    // Scans the whole URI, scheme included; bytes above 0x7F pass, and only space, ASCII control
    // bytes and the listed characters are refused.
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

// std::to_chars without a format writes the shortest text that reads back to the same double, such
// as "0.1" for 0.1 or "1e+20" for 1e20; 32 characters hold any such text, and the string ends at
// result.ptr.
std::string numberText(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Prefix of every pin-level message, naming the pin by both id and name so the user can find it in
// the facts.
std::string pinWhere(const mphost::ModuleDescription& module, const mphost::PinDescription& pin) {
    return "LV2 facts: module \"" + module.id + "\", pin " + std::to_string(pin.id) + " \"" +
           pin.name + "\"";
}

// Converts a fact to the float a control port holds; a value that does not
// fit a float is refused.
float portFloat(double value, const std::string& where, const char* fact) {
    // The bound is the largest finite float; a value beyond it in either sign would become
    // infinity once cast.
    if (std::fabs(value) > 3.4028234663852886e38) {
        throw HostError(where + ": " + fact + " " + numberText(value) + " does not fit a float");
    }
    return static_cast<float>(value);
}

// facts may be null for a pin the facts do not mention; then every value is missing, so only a
// bool pin gets through. A bool pin's given values must be 0 or 1 and missing ones default to
// minimum 0, maximum 1, default 0. An int pin's values must be whole and within ±2^24, the range
// in which a float holds each integer exactly. All checks run on doubles before the float
// conversion.
void fillControlInput(Lv2Port& port, const Lv2PinFacts* facts, const std::string& where) {
    std::optional<double> minimum = facts ? facts->minimum : std::nullopt;
    std::optional<double> maximum = facts ? facts->maximum : std::nullopt;
    std::optional<double> defaultValue = facts ? facts->defaultValue : std::nullopt;
    if (port.datatype == PortDatatype::bool8) {
        // The structured binding copies each optional out of the pair; the loop only reads them.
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
    // Equal minimum and maximum pass; only a range whose minimum exceeds its maximum is refused.
    if (*minimum > *maximum) {
        throw HostError(where + ": minimum " + numberText(*minimum) + " is above maximum " +
                        numberText(*maximum));
    }
    if (*defaultValue < *minimum || *defaultValue > *maximum) {
        throw HostError(where + ": default " + numberText(*defaultValue) + " is outside minimum " +
                        numberText(*minimum) + " to maximum " + numberText(*maximum));
    }
    // portFloat only ever refuses a float pin's value here; int values are already within ±2^24
    // and bool values are 0 or 1.
    port.minimum = portFloat(*minimum, where, "minimum");
    port.maximum = portFloat(*maximum, where, "maximum");
    port.defaultValue = portFloat(*defaultValue, where, "default");
}

// A number as a fact's text gives it: the whole text must be the number.
std::optional<double> parseNumber(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Checks a value for a control input: of its datatype and inside its range.
// Returns the refusal's text, empty when the value fits.
std::string misfit(const Lv2Port& port, double value) {
    if (port.datatype == PortDatatype::int32 && std::trunc(value) != value) {
        return "is not a whole number, as an int pin takes";
    }
    if (port.datatype == PortDatatype::bool8 && value != 0.0 && value != 1.0) {
        return "is neither 0 nor 1, as a bool pin takes";
    }
    if (port.kind == PortKind::controlIn &&
        (value < static_cast<double>(port.minimum) || value > static_cast<double>(port.maximum))) {
        return "is outside minimum " + numberText(port.minimum) + " to maximum " +
               numberText(port.maximum);
    }
    return "";
}

// The facts that describe a port to the user: comment, unit, scale points,
// logarithmic. Groups are the plug-in's (makePlugin).
void fillDescriptiveFacts(Lv2Port& port, const Lv2PinFacts& facts, const std::string& where) {
    port.comment = facts.comment.value_or("");
    // A unit with an empty lv2Name is a unit of the user's own, taken with its label and symbol; a
    // non-empty lv2Name must be one of lv2Units, and the message lists all of them.
    if (facts.unit) {
        if (!facts.unit->lv2Name.empty() &&
            std::find(lv2Units.begin(), lv2Units.end(), facts.unit->lv2Name) == lv2Units.end()) {
            std::string known;
            for (std::string_view unit : lv2Units) {
                known += (known.empty() ? "" : ", ") + std::string(unit);
            }
            throw HostError(where + ": unit \"" + facts.unit->lv2Name +
                            "\" is not a unit of LV2 (" + known +
                            "; or one of your own: {\"label\": …, \"symbol\": …})");
        }
        port.unit = Lv2Unit{facts.unit->lv2Name, facts.unit->label, facts.unit->symbol};
    }
    const bool control = port.kind == PortKind::controlIn || port.kind == PortKind::controlOut;
    // Scale points are accepted only on int or bool control pins, inputs or outputs; each text
    // must parse as a number, fit the port through misfit and carry a non-empty label, and both
    // values and labels must be unique.
    if (!facts.scalePoints.empty()) {
        if (!control || port.datatype == PortDatatype::float32) {
            throw HostError(where + ": scalePoints are given, but only an int or bool control " +
                            "pin has them");
        }
        std::set<double> values;
        std::set<std::string> labels;
        for (const auto& [text, label] : facts.scalePoints) {
            const std::optional<double> value = parseNumber(text);
            if (!value) {
                throw HostError(where + ": scale point \"" + text + "\" is not a number");
            }
            if (const std::string why = misfit(port, *value); !why.empty()) {
                throw HostError(where + ": scale point " + text + " " + why);
            }
            if (label.empty()) {
                throw HostError(where + ": scale point " + text + " has an empty label");
            }
            // Uniqueness is on the parsed double, so "1" and "1.0" count as the same point.
            if (!values.insert(*value).second) {
                throw HostError(where + ": scale point " + text + " is given twice");
            }
            if (!labels.insert(label).second) {
                throw HostError(where + ": scale point label \"" + label +
                                "\" is given to two values");
            }
            port.scalePoints.push_back({static_cast<float>(*value), label});
        }
        // Sorted ascending by value, so the port's points come out in the same order whatever
        // order the facts give them in.
        std::sort(port.scalePoints.begin(), port.scalePoints.end(),
                  [](const auto& a, const auto& b) { return a.value < b.value; });
        // Set when an int control input has as many points as whole numbers in its range: minimum
        // 0, maximum 3 and four points gives true, three points gives false. Since points are
        // unique whole numbers inside the range, equal counts mean every value is labelled; a bool
        // pin never gets it.
        port.enumeration = port.kind == PortKind::controlIn &&
                           port.datatype == PortDatatype::int32 &&
                           static_cast<double>(port.maximum) - port.minimum + 1.0 ==
                               static_cast<double>(port.scalePoints.size());
    }
    if (facts.logarithmic) {
        if (port.kind != PortKind::controlIn || port.datatype != PortDatatype::float32) {
            throw HostError(where + ": logarithmic is given, but only a float control input " +
                            "has a logarithmic range");
        }
        // A range 0 to 10 or -1 to 1 is refused; 0.1 to 10 or -10 to -0.1 passes.
        if (port.minimum <= 0.0f && port.maximum >= 0.0f) {
            throw HostError(where + ": logarithmic is given, but the range " +
                            numberText(port.minimum) + " to " + numberText(port.maximum) +
                            " holds 0; a logarithmic range lies on one side of 0");
        }
        port.logarithmic = true;
    }
}

// A URI for something of a plug-in (a group, a preset): the plug-in's URI
// with a fragment, kind-name, the name percent-encoded.
std::string childUri(const std::string& pluginUri, const std::string& kind,
                     const std::string& name) {
    return pluginUri + (pluginUri.find('#') == std::string::npos ? "#" : "-") + kind + "-" +
           percentEncode(name);
}

// A text as a URI part of ASCII letters, digits and _ only: each run of other
// characters becomes one _ (jalv's console takes a preset's URI only of such
// characters and :/.#-).
std::string uriWord(const std::string& text) {
    std::string word;
    bool gap = false;
    for (const char c : text) {
        if (isAsciiAlnum(c)) {
            word += gap && !word.empty() ? "_" : "";
            word += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return word.empty() ? "_" : word;
}

// A preset's URI: urn:mpmodule:<library>:<module id>:preset:<name>, the module
// id and the name as uriWord makes them, so the URI holds no percent-encoding.
std::string presetUri(const std::string& library, const std::string& moduleId,
                      const std::string& name) {
    // library is put in as is; buildLv2Bundle accepts only ASCII letters, digits and -._ for it.
    // Library "fx", module "Gain Stage" and name "Loud!" give
    // "urn:mpmodule:fx:Gain_Stage:preset:Loud".
    return "urn:mpmodule:" + library + ":" + uriWord(moduleId) + ":preset:" + uriWord(name);
}

// Fills a port in a fixed order: kind and datatype from the pin, cv, optional, range, symbol, then
// the descriptive facts. An audio pin keeps Lv2Port's own datatype; a control pin whose datatype
// is not float, int or bool is refused.
Lv2Port makePort(const mphost::ModuleDescription& module, const mphost::PinDescription& pin,
                 const Lv2PinFacts* facts) {
    const std::string where = pinWhere(module, pin);
    Lv2Port port;
    port.pinId = pin.id;
    // A pin with an empty name is called after its id, so pin 7 becomes "Pin 7".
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
    // cv is allowed only on an audio-rate pin, and it is the only change it makes to the port
    // here.
    if (facts != nullptr && facts->cv) {
        if (!pin.isAudio()) {
            throw HostError(where + ": cv is given, but the pin is not audio-rate");
        }
        port.cv = true;
    }
    // Set for a CV port and for any control output; audio ports without cv and control inputs stay
    // unset.
    port.optional = port.cv || port.kind == PortKind::controlOut;
    // Only a control input gets a range; every other kind refuses a range fact rather than
    // dropping it silently.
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
    // A symbol given in the facts must be a C identifier; one made by symbolFromName is one
    // already. Whether the symbol is unique across the module is checked in makePlugin.
    if (facts != nullptr && facts->symbol) {
        if (!isCIdentifier(*facts->symbol)) {
            throw HostError(where + ": symbol \"" + *facts->symbol +
                            "\" is not a C identifier (letters, digits and _, not a digit first)");
        }
        port.symbol = *facts->symbol;
    } else {
        port.symbol = symbolFromName(pin.name, pin.id);
    }
    if (facts != nullptr) {
        fillDescriptiveFacts(port, *facts, where);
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

// The module's groups, each with its pins: one direction, each channel of
// the group's type exactly once.
void addGroups(Lv2Plugin& plugin, const mphost::ModuleDescription& module,
               const Lv2ModuleFacts& facts, const std::map<int32_t, const Lv2PinFacts*>& pinFacts) {
    const std::string where = "LV2 facts: module \"" + module.id + "\"";
    for (const auto& [symbol, group] : facts.groups) {
        const std::string at = where + ", group \"" + symbol + "\"";
        if (!isCIdentifier(symbol)) {
            throw HostError(at + ": its symbol is not a C identifier (letters, digits and _, " +
                            "not a digit first)");
        }
        for (const Lv2Port& port : plugin.ports) {
            if (port.symbol == symbol) {
                throw HostError(at + ": its symbol is also pin " + std::to_string(port.pinId) +
                                "'s");
            }
        }
        const std::string& typeName = group.type;
        const auto type =
            std::find_if(groupTypes().begin(), groupTypes().end(),
                         [&typeName](const GroupType& known) { return known.name == typeName; });
        if (type == groupTypes().end()) {
            std::string known;
            for (const GroupType& each : groupTypes()) {
                known += (known.empty() ? "" : ", ") + std::string(each.name);
            }
            throw HostError(at + ": type \"" + group.type + "\" is not a group type (" + known +
                            ")");
        }
        plugin.groups.push_back(
            {childUri(plugin.uri, "group", symbol), symbol, group.name, group.type, false});
    }
    // channels[g] holds the channels already taken in group g and members[g] counts its pins; both
    // are indexed like plugin.groups.
    std::vector<std::set<std::string>> channels(plugin.groups.size());
    std::vector<int> members(plugin.groups.size(), 0);
    for (Lv2Port& port : plugin.ports) {
        const auto found = pinFacts.find(port.pinId);
        if (found == pinFacts.end()) {
            continue;
        }
        const Lv2PinFacts& pin = *found->second;
        const std::string at = pinWhere(module, *module.findPin(port.pinId));
        if (!pin.group) {
            if (pin.channel) {
                throw HostError(at + ": channel is given without a group");
            }
            continue;
        }
        const auto group =
            std::find_if(plugin.groups.begin(), plugin.groups.end(),
                         [&pin](const Lv2Group& each) { return each.symbol == *pin.group; });
        if (group == plugin.groups.end()) {
            throw HostError(at + ": group \"" + *pin.group +
                            "\" is not one of the module's groups");
        }
        const auto index = static_cast<size_t>(group - plugin.groups.begin());
        const bool output = port.kind == PortKind::audioOut || port.kind == PortKind::controlOut;
        // The group's first pin sets its direction and every later pin must match, so an audio
        // input and an audio output in one group are refused.
        if (members[index] > 0 && group->output != output) {
            throw HostError(at + ": group \"" + group->symbol +
                            "\" would hold inputs and outputs; a group is one or the other");
        }
        group->output = output;
        ++members[index];
        // This lookup always finds the type, since the first pass refused any group whose type is
        // not in groupTypes.
        const auto& allowed =
            std::find_if(groupTypes().begin(), groupTypes().end(), [&group](const GroupType& t) {
                return t.name == group->type;
            })->channels;
        const std::string channel = pin.channel.value_or("");
        // A DiscreteGroup pin must name no channel, and a pin of any other group must name one of
        // its type's channels: "center" in a StereoGroup or "left" in a DiscreteGroup is refused.
        if (allowed.empty() != channel.empty() ||
            (!channel.empty() &&
             std::find(allowed.begin(), allowed.end(), channel) == allowed.end())) {
            std::string known;
            for (std::string_view each : allowed) {
                known += (known.empty() ? "" : ", ") + std::string(each);
            }
            throw HostError(at + ": channel \"" + channel + "\" is not one of a " + group->type +
                            "'s (" + (known.empty() ? "none" : known) + ")");
        }
        // Each channel may be held by only one pin of a group; a DiscreteGroup pin has no channel
        // and skips this check.
        if (!channel.empty() && !channels[index].insert(channel).second) {
            throw HostError(at + ": channel " + channel + " of group \"" + group->symbol +
                            "\" is another pin's too");
        }
        port.group = static_cast<int>(index);
        port.channel = channel;
    }
    // A StereoGroup holding only its "left" pin is refused here, while a DiscreteGroup needs just
    // one pin of any kind.
    for (size_t g = 0; g < plugin.groups.size(); ++g) {
        const std::string at = where + ", group \"" + plugin.groups[g].symbol + "\"";
        if (members[g] == 0) {
            throw HostError(at + ": no pin is in it");
        }
        const auto& allowed = std::find_if(groupTypes().begin(), groupTypes().end(),
                                           [&plugin, g](const GroupType& t) {
                                               return t.name == plugin.groups[g].type;
                                           })
                                  ->channels;
        for (std::string_view channel : allowed) {
            if (!channels[g].contains(std::string(channel))) {
                throw HostError(at + ": no pin is its " + std::string(channel) + " channel");
            }
        }
    }
}

// The module's presets: values of control inputs, each of the pin's type and
// inside its range.
void addPresets(Lv2Plugin& plugin, const mphost::ModuleDescription& module,
                const Lv2ModuleFacts& facts, const std::string& library) {
    for (const auto& [name, preset] : facts.presets) {
        const std::string at = "LV2 facts: module \"" + module.id + "\", preset \"" + name + "\"";
        if (name.empty()) {
            throw HostError(at + ": a preset needs a name");
        }
        // Names that differ only outside letters and digits, such as "Loud!" and "Loud?", give the
        // same URI and are refused by the loop below.
        Lv2Preset result{presetUri(library, module.id, name), name, {}};
        for (const Lv2Preset& other : plugin.presets) {
            if (other.uri == result.uri) {
                throw HostError(at + ": its URI " + result.uri + " is also preset \"" + other.name +
                                "\"'s; give one of them another name");
            }
        }
        std::vector<std::pair<size_t, float>> values;
        for (const auto& [key, value] : preset.values) {
            int32_t id = 0;
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
            const auto port = std::find_if(plugin.ports.begin(), plugin.ports.end(),
                                           [id](const Lv2Port& p) { return p.pinId == id; });
            if (key.empty() || error != std::errc() || end != key.data() + key.size() ||
                port == plugin.ports.end()) {
                throw HostError(at + ", pin " + key + ": the description has no pin with this id");
            }
            if (port->kind != PortKind::controlIn) {
                throw HostError(at + ", pin " + key + " \"" + port->name +
                                "\": only a control input takes a preset's value");
            }
            if (const std::string why = misfit(*port, value); !why.empty()) {
                throw HostError(at + ", pin " + key + " \"" + port->name + "\": value " +
                                numberText(value) + " " + why);
            }
            values.emplace_back(static_cast<size_t>(port - plugin.ports.begin()),
                                static_cast<float>(value));
        }
        // Sorting by port index puts two keys for the same pin, such as "3" and "03", side by
        // side, so comparing each value with the last one stored finds them; port symbols are
        // unique, so equal symbols mean the same port.
        std::sort(values.begin(), values.end());
        for (const auto& [index, value] : values) {
            if (!result.values.empty() &&
                result.values.back().first == plugin.ports[index].symbol) {
                throw HostError(at + ", pin " + std::to_string(plugin.ports[index].pinId) +
                                ": given twice");
            }
            result.values.emplace_back(plugin.ports[index].symbol, value);
        }
        plugin.presets.push_back(std::move(result));
    }
}

// Starts from defaults (the module id when the name is empty, defaultPluginUri, the class from the
// category, the library-wide license and author), and each field a module's facts give overrides
// its default. Then it checks the URIs and class and builds the ports. Groups and presets are
// added only for a module that has facts.
Lv2Plugin makePlugin(const mphost::ModuleDescription& module, const Lv2Facts& facts,
                     const std::string& library) {
    const auto found = facts.modules.find(module.id);
    const Lv2ModuleFacts* moduleFacts = found == facts.modules.end() ? nullptr : &found->second;
    const std::string where = "LV2 facts: module \"" + module.id + "\"";
    Lv2Plugin plugin;
    plugin.moduleId = module.id;
    plugin.name = module.name.empty() ? module.id : module.name;
    plugin.uri = defaultPluginUri(library, module.id);
    plugin.pluginClass = classFromCategory(module.category);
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
        // The comment comes only from a module's facts; there is no library-wide one.
        plugin.comment = moduleFacts->comment.value_or("");
    }
    checkUri(plugin.uri, where);
    // Classes are compared by local name, so "lv2:UtilityPlugin" is refused while "UtilityPlugin"
    // passes.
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
    // Sorts pointers, leaving the description as it was, so ports come out in ascending pin id
    // whatever order the description lists the pins in.
    std::sort(pins.begin(), pins.end(), [](auto* a, auto* b) { return a->id < b->id; });
    std::map<std::string, const mphost::PinDescription*> symbols;
    for (const auto* pin : pins) {
        const auto facts = pinFacts.find(pin->id);
        Lv2Port port = makePort(module, *pin, facts == pinFacts.end() ? nullptr : facts->second);
        // Pins named "Gain" and "gain!" both derive "gain" and are refused here unless the facts
        // give one of them a symbol of its own.
        if (const auto [other, added] = symbols.emplace(port.symbol, pin); !added) {
            throw HostError(pinWhere(module, *pin) + ": symbol \"" + port.symbol +
                            "\" is also pin " + std::to_string(other->second->id) + "'s; give " +
                            "one of them a symbol of its own");
        }
        plugin.ports.push_back(std::move(port));
    }
    if (moduleFacts != nullptr) {
        addGroups(plugin, module, *moduleFacts, pinFacts);
        addPresets(plugin, module, *moduleFacts, library);
    }
    return plugin;
}

} // namespace

// True when at least one plug-in has a preset; a bundle with no plug-ins gives false.
bool Lv2Bundle::hasPresets() const {
    return std::any_of(plugins.begin(), plugins.end(),
                       [](const Lv2Plugin& plugin) { return !plugin.presets.empty(); });
}

// Takes the text after the last '/', or the whole text when there is none because rfind's npos
// plus one wraps to 0, lowercases its ASCII letters and looks it up in categoryClasses.
// "Effects/Filters" gives FilterPlugin, while "Effects/Chorus" and "" give UtilityPlugin.
std::string classFromCategory(const std::string& category) {
    std::string last = category.substr(category.rfind('/') + 1);
    for (char& c : last) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const auto& [name, pluginClass] : categoryClasses) {
        if (last == name) {
            return std::string(pluginClass);
        }
    }
    return defaultClass;
}

// Library "fx" and module "Gain Stage" give "urn:mpmodule:fx:Gain%20Stage"; unlike presetUri, the
// module id is percent-encoded here rather than reduced by uriWord.
std::string defaultPluginUri(const std::string& library, const std::string& moduleId) {
    return "urn:mpmodule:" + percentEncode(library) + ":" + percentEncode(moduleId);
}

// Lowercases ASCII letters, keeps digits and joins words with one '_' for each run of other
// characters, dropping leading and trailing runs: "Cutoff Freq (Hz)" gives "cutoff_freq_hz" and
// "2nd Gain" gives "_2nd_gain". A name with no letter or digit falls back to the id, so id 5 gives
// "pin_5" and id -3 gives "pin_m3".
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

// Refuses a library name outside ASCII letters, digits and -._, since presetUri puts it in
// unencoded, and refuses facts for any module the description lacks. It then builds plug-ins in
// description order. Plug-in and preset URIs share one set across the bundle, so a plug-in URI
// equal to any other plug-in's or preset's URI is refused too.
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
        for (const Lv2Preset& preset : plugin.presets) {
            if (!uris.insert(preset.uri).second) {
                throw HostError("LV2 facts: module \"" + module.id + "\", preset \"" + preset.name +
                                "\": its URI " + preset.uri + " is another module's preset's too");
            }
        }
        bundle.plugins.push_back(std::move(plugin));
    }
    return bundle;
}

} // namespace mplv2

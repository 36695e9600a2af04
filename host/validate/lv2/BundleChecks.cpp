// lv2-bundle-load, lv2-bundle-metadata, lv2-ports: what the bundle's Turtle
// files and its binary say, before any plug-in runs.
#include "binary/LibraryExports.h"
#include "lv2/LoadedBundle.h"
#include "lv2/Lv2Catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace mpvalidate {

namespace {

// Joins items with ", " between them, e.g. {"a", "b"} gives "a, b"; an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

// Reads the bundle fresh, then walks every plug-in: it must pass lilv verification and name a
// binary, and that binary is opened and asked for the plug-in's URI. The binaries are then
// gathered so that each file's export table is read once, even when several plug-ins share it.
CheckResult bundleLoad(const CheckContext& context) {
    const Lv2Bundle bundle = readLv2Bundle(context.library);
    // Each binary with the plug-ins it serves.
    std::map<std::filesystem::path, std::string> binaries;
    for (const Lv2Plugin& plugin : bundle.plugins) {
        require(plugin.verified, quotedUri(plugin) +
                                     " fails lilv_plugin_verify (it needs a type, a doap:name, "
                                     "an lv2:binary and ports that lilv can read)");
        require(!plugin.binary.empty(),
                quotedUri(plugin) + " names no plug-in binary (lv2:binary with a file URI)");
        // The binary is opened once per plug-in, even when an earlier plug-in named the same file;
        // the map below is what lets each file be checked once.
        const Lv2Binary binary(plugin.binary);
        binary.require(plugin.uri);
        // operator[] inserts an empty string the first time a binary is seen. The space goes in
        // only from the second plug-in on, so two plug-ins in one file give their two quoted URIs
        // with one space between them.
        std::string& uris = binaries[plugin.binary];
        if (!uris.empty()) {
            uris += ' ';
        }
        uris += quotedUri(plugin);
    }
    // std::map orders by path, so the binaries are reported in path order, each once, with every
    // plug-in it serves.
    for (const auto& [file, uris] : binaries) {
        std::vector<std::string> extra;
        // Every exported name other than lv2_descriptor is collected, so the message lists all
        // extras rather than the first.
        for (const std::string& name : exportedSymbols(file)) {
            if (name != "lv2_descriptor") {
                extra.push_back(name);
            }
        }
        require(extra.empty(), quotedPath(file.filename()) + " (the binary of " + uris +
                                   ") exports more than lv2_descriptor: " + joined(extra));
    }
    return {};
}

// Whether a URI begins with a scheme: a letter, then letters, digits, "+",
// "-" or ".", then ":".
bool hasScheme(const std::string& uri) {
    // Only the first colon counts. "urn:x" passes: 'u' is a letter and "urn" holds only allowed
    // characters. "1x:y" fails on its first character, ":x" fails because the colon is at 0, and
    // "ab" fails for lack of a colon.
    const size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(uri[0]))) {
        return false;
    }
    return std::all_of(uri.begin(), uri.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// rfind with position 0 is a prefix test. A core URI ending in "#ReverbPlugin" becomes
// "lv2:ReverbPlugin"; any other URI is wrapped in angle brackets.
std::string shortName(const std::string& uri) {
    const std::string core = "http://lv2plug.in/ns/lv2core#";
    return uri.rfind(core, 0) == 0 ? "lv2:" + uri.substr(core.size()) : "<" + uri + ">";
}

// Uses LoadedLv2Bundle rather than readLv2Bundle, because besides the Turtle facts it supplies the
// loaded binary of each plug-in for the extension_data calls. result begins as a pass and turns
// into a warning only when the core vocabulary is missing.
CheckResult bundleMetadata(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    CheckResult result;
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        const std::string who = quotedUri(plugin);
        require(hasScheme(plugin.uri), who + " has no URI scheme");
        // rfind with position 0 tests for the "file:" prefix.
        require(plugin.uri.rfind("file:", 0) != 0,
                who + " is a file: URI, which a relative URI in the Turtle becomes: it changes "
                      "with the place the bundle is installed");
        require(!plugin.name.empty(), who + " has no doap:name");
        require(!plugin.license.empty(), who + " has no doap:license");
        require(plugin.minorVersion.has_value(), who + " has no whole-number lv2:minorVersion");
        require(plugin.microVersion.has_value(), who + " has no whole-number lv2:microVersion");
        // Only types in the core namespace other than lv2:Plugin count. For example, {lv2:Plugin,
        // lv2:ReverbPlugin, a type from another vocabulary} leaves {lv2:ReverbPlugin}.
        std::vector<std::string> classes;
        for (const std::string& type : plugin.types) {
            if (type != LV2_CORE__Plugin && type.rfind(LV2_CORE_PREFIX, 0) == 0) {
                classes.push_back(type);
            }
        }
        require(!classes.empty(), who + " has no class more specific than lv2:Plugin");
        // One known class is enough; the message names only the first class found, since then none
        // was known.
        if (const auto& known = loaded.bundle.knownClasses) {
            const bool any = std::any_of(classes.begin(), classes.end(), [&](const auto& c) {
                return std::find(known->begin(), known->end(), c) != known->end();
            });
            require(any, who + " has the class " + shortName(classes.front()) +
                             ", which LV2's core vocabulary does not declare");
        } else if (result.status == Status::Pass) {
            result = {Status::Warn, "LV2's core vocabulary (core.lv2) is not in LV2_PATH: "
                                    "the plug-in classes were not looked up in it"};
        }
        // Each required feature is shortened for the message; any entry at all fails the check.
        std::vector<std::string> required;
        std::transform(plugin.requiredFeatures.begin(), plugin.requiredFeatures.end(),
                       std::back_inserter(required), shortName);
        require(required.empty(), who + " requires the host features " + joined(required) +
                                      ", which its plug-in does not need: hosts that lack them "
                                      "refuse it");
        const LV2_Descriptor& descriptor = loaded.binaryOf(plugin).require(plugin.uri);
        // The null test comes first, so a descriptor without extension_data fails here instead of
        // being called through a null pointer.
        for (const std::string& extension : plugin.extensionData) {
            require(descriptor.extension_data != nullptr &&
                        descriptor.extension_data(extension.c_str()) != nullptr,
                    who + " declares the extension " + shortName(extension) +
                        ", but extension_data returns null for it");
        }
        // A host asks for interfaces it knows; a non-null answer to one the
        // plug-in has never heard of is taken for that interface and called.
        const char* unknown = "http://quorvale.invalid/ns/no-such-extension";
        // A null extension_data is accepted here, because it answers null for every URI.
        require(descriptor.extension_data == nullptr ||
                    descriptor.extension_data(unknown) == nullptr,
                who + ": extension_data returns non-null for the unknown URI <" + unknown +
                    ">: a host takes that for the interface it asked for");
        // lv2:hardRTCapable is accepted from either feature list.
        const auto declares = [](const std::vector<std::string>& features) {
            return std::find(features.begin(), features.end(), LV2_CORE__hardRTCapable) !=
                   features.end();
        };
        require(declares(plugin.optionalFeatures) || declares(plugin.requiredFeatures),
                who + " does not declare lv2:hardRTCapable (lv2:optionalFeature): hosts and "
                      "lv2lint take it for a plug-in that cannot run in an audio thread");
    }
    return result;
}

// Only ASCII letters, digits and '_' are allowed, and the first character may not be a digit.
// "gain_2" passes; "2gain", "gain-db" and "" fail.
bool isIdentifier(const std::string& symbol) {
    if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0]))) {
        return false;
    }
    return std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// std::to_string prints six decimals, and the loop trims them. 0.5f becomes "0.500000", then
// "0.5"; 2.0f becomes "2.000000", then "2.", then "2", and removing the dot ends the loop. Text
// without a dot, such as "inf", is left as it is.
std::string number(float value) {
    std::string text = std::to_string(value);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
        const bool dot = text.back() == '.';
        text.pop_back();
        if (dot) {
            break;
        }
    }
    return text;
}

// The order matters. Values given in the wrong form are reported first, then a missing value,
// before the optionals are dereferenced at the array below. The missing one is named in the order
// minimum, maximum, default.
void checkControlInput(const std::string& who, const Lv2Port& port) {
    const std::string named = who + ": " + portText(port);
    require(port.notNumbers.empty(),
            named + " gives " + joined(port.notNumbers) + " not as a number");
    require(port.minimum && port.defaultValue && port.maximum,
            named + " lacks " +
                std::string(!port.minimum   ? "lv2:minimum"
                            : !port.maximum ? "lv2:maximum"
                                            : "lv2:default"));
    const float values[] = {*port.minimum, *port.defaultValue, *port.maximum};
    for (float v : values) {
        // Finiteness is tested before the comparisons. Otherwise a NaN would make the comparisons
        // false and be reported as a wrong range.
        require(std::isfinite(v), named + " has a range or default that is not finite");
    }
    require(*port.minimum <= *port.maximum, named + " has the minimum " + number(*port.minimum) +
                                                " above its maximum " + number(*port.maximum));
    require(*port.minimum <= *port.defaultValue && *port.defaultValue <= *port.maximum,
            named + " has the default " + number(*port.defaultValue) + " outside its range " +
                number(*port.minimum) + " to " + number(*port.maximum));
    // Each of minimum, default and maximum must be whole, e.g. a default of 0.5 fails.
    if (port.integer) {
        for (float v : values) {
            require(v == std::floor(v), named + " is lv2:integer but has the value " + number(v));
        }
    }
    // Each of the three values must be exactly 0 or 1, so the range itself must lie within 0 to 1.
    if (port.toggled) {
        for (float v : values) {
            require(v == 0.0f || v == 1.0f,
                    named + " is lv2:toggled but has the value " + number(v) + " (not 0 or 1)");
        }
    }
}

// Reads the bundle again and checks each plug-in's port table from its Turtle facts alone; no
// binary is opened.
CheckResult ports(const CheckContext& context) {
    const Lv2Bundle bundle = readLv2Bundle(context.library);
    for (const Lv2Plugin& plugin : bundle.plugins) {
        const std::string who = quotedUri(plugin);
        // The message is built before require sees the condition, so the ternary keeps front()
        // from being called on an empty list. Only the first problem is shown.
        require(plugin.portProblems.empty(),
                who + ": " + (plugin.portProblems.empty() ? "" : plugin.portProblems.front()));
        // portCount is the highest index plus one, so a gap shows here. For example, indices {0,
        // 2} give portCount 3, and index 1 fails as "of 0 to 2".
        for (uint32_t index = 0; index < plugin.portCount; ++index) {
            require(plugin.port(index) != nullptr, who + " has no port with the index " +
                                                       std::to_string(index) + " of 0 to " +
                                                       std::to_string(plugin.portCount - 1));
        }
        std::set<std::string> symbols;
        for (const Lv2Port& port : plugin.ports) {
            require(isIdentifier(port.symbol), who + ": port " + std::to_string(port.index) +
                                                   " has the symbol \"" + port.symbol +
                                                   "\", which is not a C identifier");
            // insert reports false for a symbol already seen, which catches a repeated symbol at
            // its second port.
            require(symbols.insert(port.symbol).second,
                    who + ": port " + std::to_string(port.index) + " has the symbol `" +
                        port.symbol + "` of an earlier port");
            // Exactly one direction is allowed: equal flags mean both or neither, and the message
            // tells which.
            require(port.input != port.output,
                    who + ": " + portText(port) + " is " +
                        (port.input ? "both an lv2:InputPort and an lv2:OutputPort"
                                    : "neither an lv2:InputPort nor an lv2:OutputPort"));
            // The port's other rdf:type values are shortened only to explain an unknown port type.
            std::vector<std::string> classes;
            std::transform(port.classes.begin(), port.classes.end(), std::back_inserter(classes),
                           shortName);
            require(port.type != Lv2PortType::Other,
                    who + ": " + portText(port) + " is not a control, audio or CV port (" +
                        (classes.empty() ? "no type" : joined(classes)) + ")");
            // Only control inputs get the range and value checks; control outputs and audio ports
            // skip them.
            if (port.type == Lv2PortType::Control && port.input) {
                checkControlInput(who, port);
            }
            require(port.type != Lv2PortType::CV || port.optional,
                    who + ": the CV port `" + port.symbol +
                        "` is not lv2:connectionOptional, so a host that connects no CV "
                        "cannot run the plug-in");
        }
    }
    return {};
}

} // namespace

// Lists the three checks by name, description and function. The bundleLoad entry also passes a
// fourth field, false.
std::vector<CheckInfo> lv2BundleChecks() {
    return {
        {"lv2-bundle-load",
         "the Turtle files parse, every plug-in verifies with lilv, the binary loads with every "
         "symbol bound and exports only lv2_descriptor, which lists every plug-in",
         bundleLoad, false},
        {"lv2-bundle-metadata",
         "URI with a scheme, name, licence, versions, a class below lv2:Plugin, no required "
         "feature, lv2:hardRTCapable declared, every declared extension returned by "
         "extension_data and null for an unknown one",
         bundleMetadata},
        {"lv2-ports",
         "indices 0 to N-1, unique C identifiers as symbols, control inputs with minimum <= "
         "default <= maximum, integer and toggled values, only control, audio and CV ports, CV "
         "ports optional",
         ports},
    };
}

} // namespace mpvalidate

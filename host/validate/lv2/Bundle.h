// An LV2 bundle as the LV2 checks see it: its Turtle files checked to parse
// (serd) and read (lilv) into plain records, one per plug-in the bundle
// describes, in the order lilv lists them. Nothing here loads the plug-in
// binary. Linux only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mpvalidate {

enum class Lv2PortType { Audio, Control, CV, Other };

// A scale point of a port: lv2:scalePoint with rdfs:label and rdf:value.
struct Lv2ScalePoint {
    std::string label;          // empty when absent
    std::optional<float> value; // nothing when absent or not a number
};

// The object of a port's units:unit, with what the bundle says of it.
struct Lv2Unit {
    std::string uri;       // empty for a blank node or a literal
    bool resource = false; // a URI or a blank node, not a literal
    std::string label;     // rdfs:label (or units:name); empty when absent
    std::string symbol;    // units:symbol; empty when absent
};

// The object of a port's pg:group, with the rdf:type values the bundle gives it.
struct Lv2Group {
    std::string uri;
    std::vector<std::string> types;
};

struct Lv2Port {
    uint32_t index = 0;
    std::string symbol;
    std::string name;
    bool input = false;
    bool output = false;
    Lv2PortType type = Lv2PortType::Other;
    // The port's rdf:type values that are not InputPort/OutputPort, for messages.
    std::vector<std::string> classes;
    // lv2:minimum, lv2:default, lv2:maximum: a number, or nothing when absent.
    std::optional<float> minimum;
    std::optional<float> defaultValue;
    std::optional<float> maximum;
    // The same facts given but not as numbers (e.g. a string), by name.
    std::vector<std::string> notNumbers;
    bool integer = false;
    bool toggled = false;
    bool optional = false; // lv2:connectionOptional
    std::vector<Lv2ScalePoint> scalePoints;
    std::vector<Lv2Unit> units;
    std::vector<Lv2Group> groups;

    bool isAudio() const { return type == Lv2PortType::Audio || type == Lv2PortType::CV; }
    // A control input's value before the host sets one: its default, else
    // its minimum, else 0.
    float startValue() const;
};

// A preset of a plug-in (pset:Preset with lv2:appliesTo the plug-in), read
// from the bundle's files: its label and the port values it sets.
struct Lv2Preset {
    struct Value {
        std::string symbol;         // lv2:symbol; empty when absent
        std::optional<float> value; // pset:value; nothing when absent or not a number
    };
    std::string uri;
    std::string label; // rdfs:label; empty when absent
    std::vector<Value> values;
};

struct Lv2Plugin {
    std::string uri;
    std::string name;    // doap:name; empty when absent
    std::string license; // doap:license; empty when absent
    std::optional<int64_t> minorVersion;
    std::optional<int64_t> microVersion;
    // The rdf:type values of the plug-in.
    std::vector<std::string> types;
    std::vector<std::string> requiredFeatures;
    std::vector<std::string> optionalFeatures;
    std::vector<std::string> extensionData;
    std::filesystem::path binary; // empty when lv2:binary is missing or not a file URI
    // Whether lilv_plugin_verify passed.
    bool verified = false;
    // The highest port index + 1, and the described ports in index order
    // (read from the Turtle as it is, not as lilv would accept it). An index
    // without a port is absent.
    uint32_t portCount = 0;
    std::vector<Lv2Port> ports;
    // Ports that have no place at an index, one line each: a port without
    // lv2:index or with one that is not a whole number from 0, or a second
    // port with the index of another.
    std::vector<std::string> portProblems;
    std::vector<Lv2Preset> presets;

    // The port with this index, or null.
    const Lv2Port* port(uint32_t index) const;
};

struct Lv2Bundle {
    std::filesystem::path folder;
    std::vector<Lv2Plugin> plugins;
    // The plug-in classes that LV2's core vocabulary (core.lv2 in
    // LV2_PATH) declares below lv2:Plugin, or nothing when it was not found.
    std::optional<std::vector<std::string>> knownClasses;
};

// Reads the bundle. Throws CheckFailure, with one line naming the file and
// the reason, when the path is not a folder holding manifest.ttl, when a
// Turtle file of the bundle (a plug-in's or a preset's) does not parse, or
// when it describes no plug-in.
Lv2Bundle readLv2Bundle(const std::filesystem::path& folder);

// The path in single quotes, for messages.
std::string quotedPath(const std::filesystem::path& path);
// "<uri>", for messages about one of a bundle's plug-ins.
std::string quotedUri(const Lv2Plugin& plugin);
// "port `symbol`" (or "port N" for a port without a symbol).
std::string portText(const Lv2Port& port);

} // namespace mpvalidate

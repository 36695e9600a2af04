// An LV2 bundle as the generator writes it: one plug-in per module kind of
// the description, in description order, each with its ports in ascending
// pin id order, completed and checked against the author's LV2 facts.
#pragma once

#include "Description.h"
#include "Lv2Facts.h"
#include "lv2/MpLv2Port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mplv2 {

// The adapter's own table types, so the generated tables name what it reads.
using PortKind = MpLv2PortKind;
using PortDatatype = MpLv2Datatype;

// A port's unit: one of LV2's units (lv2Name, such as "s"), or the author's
// own (label and symbol).
struct Lv2Unit {
    std::string lv2Name; // empty: the author's own
    std::string label;
    std::string symbol;
};

struct Lv2ScalePoint {
    float value = 0.0f;
    std::string label;
};

struct Lv2Port {
    int32_t pinId = 0;
    std::string name;   // the pin's name (lv2:name)
    std::string symbol; // a C identifier, unique in the plug-in (lv2:symbol)
    PortKind kind = PortKind::controlIn;
    PortDatatype datatype = PortDatatype::float32;
    bool cv = false;       // an audio-rate pin carrying control voltages: lv2:CVPort
    bool optional = false; // lv2:connectionOptional: CV ports and control outputs
    // Control inputs only: the range and the default, as floats (what an LV2
    // control port holds).
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    std::string comment;                    // rdfs:comment; empty: none
    std::optional<Lv2Unit> unit;            // units:unit
    std::vector<Lv2ScalePoint> scalePoints; // by ascending value
    bool enumeration = false; // an int input with a label for every value of its range
    bool logarithmic = false; // a float input whose range lies on one side of 0
    int group = -1;           // index into the plug-in's groups; -1: none
    std::string channel;      // its designation in the group (left, right, …); empty: none
};

// A port group (LV2's port groups): ports of one direction that belong
// together, such as the two outputs of a stereo pair.
struct Lv2Group {
    std::string uri;    // the plug-in's URI with a fragment of the group's symbol
    std::string symbol; // a C identifier, unique among the plug-in's groups and ports
    std::string name;   // rdfs:label
    std::string type;   // a group class of port groups, e.g. "StereoGroup"
    bool output = false;
};

// A named set of control input values, by port symbol.
struct Lv2Preset {
    // urn:mpmodule:<library>:<module id>:preset:<name>, id and name with each
    // run of characters other than ASCII letters and digits as one _.
    std::string uri;
    std::string name;
    std::vector<std::pair<std::string, float>> values; // by port index order
};

struct Lv2Plugin {
    std::string uri;
    std::string moduleId;
    std::string name;        // doap:name: the module's name, or its id without one
    std::string pluginClass; // a class of lv2core, e.g. "ConverterPlugin"
    std::string license;     // a URI, or empty
    Lv2Author author;        // name empty: none
    int64_t minorVersion = 0;
    int64_t microVersion = 1;
    std::string comment; // rdfs:comment; empty: none
    std::vector<Lv2Port> ports;
    std::vector<Lv2Group> groups;
    std::vector<Lv2Preset> presets;
};

struct Lv2Bundle {
    std::string library; // the library's name: <library>.so and <library>.ttl
    std::vector<Lv2Plugin> plugins;
    bool hasPresets() const;
};

// The plug-in URI used when the facts give none:
// urn:mpmodule:<library>:<module id>, both parts percent-encoded (every byte
// but ASCII letters, digits and -._~).
std::string defaultPluginUri(const std::string& library, const std::string& moduleId);

// The lv2:symbol made from a pin name: each run of characters other than
// ASCII letters and digits becomes one '_', lower case, no '_' at either end;
// "pin_<id>" for a name with nothing left, "_" put in front of a leading digit.
std::string symbolFromName(const std::string& name, int32_t pinId);

// The LV2 plug-in class for a description's category (its last '/'-separated
// part, in any case), such as ConverterPlugin for "Conversion";
// UtilityPlugin for a category LV2 has no class for.
std::string classFromCategory(const std::string& category);

// Builds the bundle. library must be a name of ASCII letters, digits and
// -._ only. Throws mphost::HostError with one message naming the module, the
// pin and the fact when the facts are inconsistent or incomplete: facts for
// a module or pin the description lacks, a control input of type float or
// int without minimum, maximum or default, minimum above maximum, a default
// outside the range, a range or default on anything but a control input, a
// non-whole value on an int pin, a bool pin's values other than 0 and 1, cv
// on a pin that is not audio-rate, a symbol that is not a C identifier or
// that two pins would share, a URI without a scheme or with characters a URI
// cannot hold, an unknown plug-in class, a control pin whose datatype is not
// float, int or bool; an unknown unit; scale points on a pin that is not an
// int or bool control pin, with a value that is not the pin's or outside its
// range, or with an empty or repeated label; logarithmic on anything but a
// float control input whose range lies on one side of 0; a group that is
// unknown, of an unknown type, without pins, with inputs and outputs, or with
// a channel missing, repeated or not the type's; a channel without a group;
// a preset that sets a pin that is not a control input or a value outside
// its range or not the pin's type, or whose URI would be another's.
Lv2Bundle buildLv2Bundle(const mphost::LibraryDescription& description, const Lv2Facts& facts,
                         const std::string& library);

} // namespace mplv2

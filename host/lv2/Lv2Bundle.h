// An LV2 bundle as the generator writes it: one plug-in per module kind of
// the description, in description order, each with its ports in ascending
// pin id order, completed and checked against the author's LV2 facts.
#pragma once

#include "Description.h"
#include "Lv2Facts.h"
#include "lv2/MpLv2Port.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mplv2 {

// The adapter's own table types, so the generated tables name what it reads.
using PortKind = MpLv2PortKind;
using PortDatatype = MpLv2Datatype;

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
    std::vector<Lv2Port> ports;
};

struct Lv2Bundle {
    std::string library; // the library's name: <library>.so and <library>.ttl
    std::vector<Lv2Plugin> plugins;
};

// The plug-in URI used when the facts give none:
// urn:mpmodule:<library>:<module id>, both parts percent-encoded (every byte
// but ASCII letters, digits and -._~).
std::string defaultPluginUri(const std::string& library, const std::string& moduleId);

// The lv2:symbol made from a pin name: each run of characters other than
// ASCII letters and digits becomes one '_', lower case, no '_' at either end;
// "pin_<id>" for a name with nothing left, "_" put in front of a leading digit.
std::string symbolFromName(const std::string& name, int32_t pinId);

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
// float, int or bool.
Lv2Bundle buildLv2Bundle(const mphost::LibraryDescription& description, const Lv2Facts& facts,
                         const std::string& library);

} // namespace mplv2

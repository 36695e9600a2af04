// What an LV2 plug-in needs that the module description does not hold, as the
// module's author writes it in the LV2 facts file (JSON):
//
//   {
//     "license": "https://spdx.org/licenses/MIT",          (every module)
//     "author": {"name": "…", "email": "…", "homepage": "…"},  (every module)
//     "modules": {
//       "<module id>": {
//         "uri": "…", "class": "ConverterPlugin", "license": "…", "author": {…},
//         "minorVersion": 0, "microVersion": 1, "comment": "…",
//         "groups": {"<symbol>": {"name": "…", "type": "StereoGroup"}},
//         "presets": {"<name>": {"<pin id>": 0.5}},
//         "pins": {"<pin id>": {"minimum": 0, "maximum": 1, "default": 0,
//                               "symbol": "…", "cv": true, "comment": "…",
//                               "unit": "s" or {"label": "volt", "symbol": "V"},
//                               "scalePoints": {"0": "Up", "1": "Down"},
//                               "logarithmic": true,
//                               "group": "<symbol>", "channel": "left"}}
//       }
//     }
//   }
//
// Every key is optional; an unknown key is refused (a misspelt fact must not
// pass unnoticed). parseLv2Facts checks the shape and the types only; what
// the facts must agree with in the description is checked by buildLv2Bundle.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mplv2 {

struct Lv2Author {
    std::string name;
    std::string email;
    std::string homepage;
};

// A unit: one of LV2's units by its name in the units vocabulary ("s", "hz",
// "semitone12TET", …), or one of the author's own with a label and a symbol.
struct Lv2UnitFacts {
    std::string lv2Name; // empty: the author's own
    std::string label;
    std::string symbol;
};

struct Lv2PinFacts {
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> defaultValue;
    std::optional<std::string> symbol;
    bool cv = false;
    std::optional<std::string> comment;
    std::optional<Lv2UnitFacts> unit;
    // Value (as written, so that buildLv2Bundle can name it) and label.
    std::vector<std::pair<std::string, std::string>> scalePoints;
    bool logarithmic = false;
    std::optional<std::string> group;   // a group symbol of the module's groups
    std::optional<std::string> channel; // the pin's channel in its group: left, right, …
};

struct Lv2GroupFacts {
    std::string name;           // rdfs:label; required
    std::string type = "Group"; // a group class of LV2's port groups
};

// A preset: control input values by the pin id as written.
struct Lv2PresetFacts {
    std::vector<std::pair<std::string, double>> values;
};

struct Lv2ModuleFacts {
    std::optional<std::string> uri;
    std::optional<std::string> pluginClass;
    std::optional<std::string> license;
    std::optional<Lv2Author> author;
    std::optional<int64_t> minorVersion;
    std::optional<int64_t> microVersion;
    std::optional<std::string> comment;
    std::map<std::string, Lv2GroupFacts> groups;                 // by symbol
    std::vector<std::pair<std::string, Lv2PresetFacts>> presets; // by name
    // By the pin id as written: a key that is not a whole number is kept so
    // that buildLv2Bundle can name it.
    std::map<std::string, Lv2PinFacts> pins;
};

struct Lv2Facts {
    std::optional<std::string> license;
    std::optional<Lv2Author> author;
    std::map<std::string, Lv2ModuleFacts> modules; // by module id
};

// Reads the facts file's text. Throws mphost::HostError naming the key (and
// module and pin) when the text is not JSON, a key is unknown or a value has
// the wrong type.
Lv2Facts parseLv2Facts(std::string_view json);

} // namespace mplv2

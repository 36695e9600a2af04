// What an LV2 plug-in needs that the module description does not hold, as the
// module's author writes it in the LV2 facts file (JSON):
//
//   {
//     "license": "https://spdx.org/licenses/MIT",          (every module)
//     "author": {"name": "…", "email": "…", "homepage": "…"},  (every module)
//     "modules": {
//       "<module id>": {
//         "uri": "…", "class": "ConverterPlugin", "license": "…", "author": {…},
//         "minorVersion": 0, "microVersion": 1,
//         "pins": {"<pin id>": {"minimum": 0, "maximum": 1, "default": 0,
//                               "symbol": "…", "cv": true}}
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

namespace mplv2 {

struct Lv2Author {
    std::string name;
    std::string email;
    std::string homepage;
};

struct Lv2PinFacts {
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> defaultValue;
    std::optional<std::string> symbol;
    bool cv = false;
};

struct Lv2ModuleFacts {
    std::optional<std::string> uri;
    std::optional<std::string> pluginClass;
    std::optional<std::string> license;
    std::optional<Lv2Author> author;
    std::optional<int64_t> minorVersion;
    std::optional<int64_t> microVersion;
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

// The one table of the datatype names a module description may give a pin:
// each name's code in the framework (MpDatatype) and the size of a control
// value's payload. describe and validate use it to name unknown datatypes, run
// to encode and show values.
//
//   name    control pin                       audio pin (rate="audio")
//   float   code 6, 4-byte IEEE float         code 5, float samples
//   int     code 7, 4-byte signed integer     -
//   bool    code 8, 1 byte: 0 false, 1 true   -
#pragma once

#include "Description.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mphost {

struct DatatypeInfo {
    enum Kind { Float, Int, Bool };

    std::string_view name; // as in the description
    Kind kind;
    int32_t controlCode;  // the framework's code for a control pin of it
    int32_t payloadBytes; // of an evPinValue event and a postPinValue call
};

// Every known datatype, in the order above.
std::span<const DatatypeInfo> datatypes();

// The entry for a name (matched exactly); null for an unknown name.
const DatatypeInfo* findDatatype(std::string_view name);

// "float, int, bool": the known names, for messages.
std::string knownDatatypeNames();

// The framework's datatype code of a described pin: 5 for an audio pin, the
// table's code for a control pin; none for an unknown name.
std::optional<int32_t> datatypeCode(const PinDescription& pin);

// For every pin of the module whose datatype the table does not know, a
// message naming the module, the pin and the known names.
std::vector<std::string> unknownDatatypes(const ModuleDescription& module);

} // namespace mphost

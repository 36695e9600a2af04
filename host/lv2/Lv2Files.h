// The generator's three outputs for one bundle, as text: manifest.ttl,
// <library>.ttl and the C++ source of the adapter's tables. Each is the same
// text for the same bundle: numbers in the C locale, texts escaped, nothing
// from the machine or the time.
#pragma once

#include "Lv2Bundle.h"

#include <string>

namespace mplv2 {

// Lists every plug-in with its binary <library>.so and its file <library>.ttl.
std::string manifestTurtle(const Lv2Bundle& bundle);

// Describes every plug-in: class, name, licence, maintainer, versions, the
// optional feature hardRTCapable, and the ports with index, symbol, name, the
// range and default of control inputs and the port properties (integer,
// toggled, connectionOptional).
std::string pluginTurtle(const Lv2Bundle& bundle);

// Defines mpLv2Plugins and mpLv2PluginCount (framework/lv2/MpLv2Plugin.h).
std::string tablesSource(const Lv2Bundle& bundle);

} // namespace mplv2

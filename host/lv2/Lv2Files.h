// The generator's outputs for one bundle, as text: manifest.ttl,
// <library>.ttl, presets.ttl (when a plug-in has presets) and the C++ source
// of the adapter's tables. Each is the same
// text for the same bundle: numbers in the C locale, texts escaped, nothing
// from the machine or the time.
#pragma once

#include "Lv2Bundle.h"

#include <string>

namespace mplv2 {

// Lists every plug-in with its binary <library>.so and its file <library>.ttl,
// and every preset with its file presets.ttl.
std::string manifestTurtle(const Lv2Bundle& bundle);

// Describes every plug-in: class, name, licence, maintainer, versions, the
// optional feature hardRTCapable, its comment, and the ports with index,
// symbol, name, the range and default of control inputs, the port properties
// (integer, toggled, connectionOptional, enumeration, logarithmic), comment,
// unit, scale points and group with its channel; then the plug-in's groups.
std::string pluginTurtle(const Lv2Bundle& bundle);

// The presets of every plug-in, each with its control values by port symbol;
// empty when no plug-in has a preset (then the bundle has no such file).
std::string presetsTurtle(const Lv2Bundle& bundle);

// "presets.ttl", the name of the presets file in the bundle.
std::string presetsFileName();

// Defines mpLv2Plugins and mpLv2PluginCount (framework/lv2/MpLv2Plugin.h).
std::string tablesSource(const Lv2Bundle& bundle);

} // namespace mplv2

// lv2-port-data and lv2-presets: what a host shows of a plug-in's ports and
// offers as its presets, as the bundle's Turtle files state it.
#include "lv2/Bundle.h"
#include "lv2/Lv2Catalogue.h"

#include <lv2/port-groups/port-groups.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

namespace mpvalidate {

namespace {

// The units LV2's units vocabulary defines.
constexpr const char* knownUnits[] = {
    LV2_UNITS__bar,   LV2_UNITS__beat, LV2_UNITS__bpm,  LV2_UNITS__cent,
    LV2_UNITS__cm,    LV2_UNITS__coef, LV2_UNITS__db,   LV2_UNITS__degree,
    LV2_UNITS__frame, LV2_UNITS__hz,   LV2_UNITS__inch, LV2_UNITS__khz,
    LV2_UNITS__km,    LV2_UNITS__m,    LV2_UNITS__mhz,  LV2_UNITS__midiNote,
    LV2_UNITS__mile,  LV2_UNITS__min,  LV2_UNITS__mm,   LV2_UNITS__ms,
    LV2_UNITS__oct,   LV2_UNITS__pc,   LV2_UNITS__s,    LV2_UNITS__semitone12TET,
};

// The group classes of LV2's port groups vocabulary.
constexpr const char* knownGroups[] = {
    LV2_PORT_GROUPS__Group,
    LV2_PORT_GROUPS__InputGroup,
    LV2_PORT_GROUPS__OutputGroup,
    LV2_PORT_GROUPS__DiscreteGroup,
    LV2_PORT_GROUPS__MonoGroup,
    LV2_PORT_GROUPS__StereoGroup,
    LV2_PORT_GROUPS__MidSideGroup,
    LV2_PORT_GROUPS__ThreePointZeroGroup,
    LV2_PORT_GROUPS__FourPointZeroGroup,
    LV2_PORT_GROUPS__FivePointZeroGroup,
    LV2_PORT_GROUPS__FivePointOneGroup,
    LV2_PORT_GROUPS__SixPointOneGroup,
    LV2_PORT_GROUPS__SevenPointOneGroup,
    LV2_PORT_GROUPS__SevenPointOneWideGroup,
};

// Whether uri equals one of the strings in list, compared as text; used with knownUnits and
// knownGroups.
template <size_t N> bool among(const char* const (&list)[N], const std::string& uri) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* u) { return uri == u; });
}

// A number as Turtle would write it, the shortest that reads back.
std::string shown(float value) {
    // The classic locale keeps the decimal point a '.', whatever locale the process runs in;
    // precision 9 gives a float enough significant digits to read back exactly, so 0.1f shows as
    // 0.100000001 and 0.5f as 0.5.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(9);
    out << value;
    return out.str();
}

// Shortens URIs under the units and port-groups prefixes for messages: LV2_UNITS_PREFIX followed
// by "hz" becomes "units:hz"; any other URI is shown whole in angle brackets. rfind(prefix, 0) ==
// 0 is a starts-with test.
std::string shortUri(const std::string& uri) {
    const std::string units = LV2_UNITS_PREFIX;
    const std::string groups = LV2_PORT_GROUPS_PREFIX;
    if (uri.rfind(units, 0) == 0) {
        return "units:" + uri.substr(units.size());
    }
    if (uri.rfind(groups, 0) == 0) {
        return "pg:" + uri.substr(groups.size());
    }
    return "<" + uri + ">";
}

// Every scale point needs a label and a numeric rdf:value; no two points of one port may share
// either.
void checkScalePoints(const std::string& named, const Lv2Port& port) {
    for (const Lv2ScalePoint& point : port.scalePoints) {
        require(!point.label.empty(), named + " has a scale point without rdfs:label");
        require(point.value.has_value(), named + " has the scale point \"" + point.label +
                                             "\" without a number as its rdf:value");
    }
    // In the order of their values, then labels: lilv lists them in no fixed order.
    std::vector<Lv2ScalePoint> points = port.scalePoints;
    // This dereferences every point's value, so it relies on the requires above having passed for
    // each point.
    std::sort(points.begin(), points.end(), [](const Lv2ScalePoint& a, const Lv2ScalePoint& b) {
        return std::tie(*a.value, a.label) < std::tie(*b.value, b.label);
    });
    // Each pair (j, i) with j < i is compared once; because the list is sorted, the same pair is
    // named the same way on every run, e.g. points ("Off", 0) and ("Zero", 0) always report "Off"
    // before "Zero".
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            require(*points[j].value != *points[i].value,
                    named + " has two scale points with the value " + shown(*points[i].value) +
                        " (\"" + points[j].label + "\" and \"" + points[i].label + "\")");
            require(points[j].label != points[i].label,
                    named + " has two scale points labelled \"" + points[i].label +
                        "\" (the values " + shown(*points[j].value) + " and " +
                        shown(*points[i].value) + ")");
        }
    }
}

// At most one units:unit per port. A unit must be a resource, not a literal; one under LV2's units
// prefix must be a defined unit, and any other must carry its own label and symbol.
void checkUnits(const std::string& named, const Lv2Port& port) {
    require(port.units.size() <= 1,
            named + " has " + std::to_string(port.units.size()) + " units:unit, not one");
    for (const Lv2Unit& unit : port.units) {
        require(unit.resource, named + " gives its units:unit as a literal, not a unit");
        if (unit.uri.rfind(LV2_UNITS_PREFIX, 0) == 0) {
            require(among(knownUnits, unit.uri),
                    named + " has the unit " + shortUri(unit.uri) +
                        ", which LV2's units vocabulary does not define");
            // A known unit needs nothing more: a host already knows how to show it.
            continue;
        }
        // A blank-node unit has an empty uri, so it is described rather than named.
        const std::string which =
            unit.uri.empty() ? "a unit of its own" : "the unit " + shortUri(unit.uri);
        // The message names rdfs:label when the label is missing, otherwise the symbol; with both
        // missing, only the label is named.
        require(!unit.label.empty() && !unit.symbol.empty(),
                named + " has " + which + " without " +
                    (unit.label.empty() ? "rdfs:label" : "units:symbol") +
                    ": a unit outside LV2's units vocabulary needs both for a host to show it");
    }
}

// Each group of a port needs at least one rdf:type, and at least one of them must be a class in
// knownGroups; the message lists every type the group has.
void checkGroups(const std::string& named, const Lv2Port& port) {
    for (const Lv2Group& group : port.groups) {
        const std::string which = "the group " + shortUri(group.uri);
        require(!group.types.empty(),
                named + " is in " + which + ", which the bundle does not declare (no rdf:type)");
        std::string classes;
        for (const std::string& type : group.types) {
            if (!classes.empty()) {
                classes += ", ";
            }
            classes += shortUri(type);
        }
        require(std::any_of(group.types.begin(), group.types.end(),
                            [](const std::string& type) { return among(knownGroups, type); }),
                named + " is in " + which + " of no group class of LV2's port groups (" + classes +
                    ")");
    }
}

// Runs the three annotation checks on every port of every plug-in in the bundle, in the order
// readLv2Bundle gives them; the first failing require ends the check.
CheckResult portData(const CheckContext& context) {
    const Lv2Bundle bundle = readLv2Bundle(context.library);
    for (const Lv2Plugin& plugin : bundle.plugins) {
        for (const Lv2Port& port : plugin.ports) {
            const std::string named = quotedUri(plugin) + ": " + portText(port);
            checkScalePoints(named, port);
            checkUnits(named, port);
            checkGroups(named, port);
        }
    }
    return {};
}

// For each preset: it needs a label, and each value must name, by lv2:symbol, a control input of
// the same plug-in and give it a number within that port's bounds.
CheckResult presets(const CheckContext& context) {
    const Lv2Bundle bundle = readLv2Bundle(context.library);
    for (const Lv2Plugin& plugin : bundle.plugins) {
        for (const Lv2Preset& preset : plugin.presets) {
            const std::string who = quotedUri(plugin) + ": the preset <" + preset.uri + ">";
            require(!preset.label.empty(), who + " has no rdfs:label, which hosts list presets by");
            for (const Lv2Preset::Value& value : preset.values) {
                require(!value.symbol.empty(), who + " sets a port without lv2:symbol");
                // Ports are matched by symbol alone; when two ports share a symbol, the first in
                // the plug-in's list is used.
                const auto port =
                    std::find_if(plugin.ports.begin(), plugin.ports.end(),
                                 [&](const Lv2Port& p) { return p.symbol == value.symbol; });
                require(port != plugin.ports.end(), who + " sets the port `" + value.symbol +
                                                        "`, which the plug-in does not have");
                require(port->type == Lv2PortType::Control && port->input,
                        who + " sets " + portText(*port) + ", which is not a control input");
                require(value.value.has_value(),
                        who + " gives " + portText(*port) + " no number as its pset:value");
                const float v = *value.value;
                // A missing minimum or maximum leaves that side unbounded, but the value itself
                // must be finite, e.g. NaN fails even on a port with no range.
                require(std::isfinite(v) && (!port->minimum || v >= *port->minimum) &&
                            (!port->maximum || v <= *port->maximum),
                        who + " gives " + portText(*port) + " the value " + shown(v) +
                            " outside its range " +
                            (port->minimum ? shown(*port->minimum) : "(none)") + " to " +
                            (port->maximum ? shown(*port->maximum) : "(none)"));
            }
        }
    }
    return {};
}

} // namespace

// The two checks this file adds, each as its name, a one-line description of what passes, and the
// function that runs it.
std::vector<CheckInfo> lv2AnnotationChecks() {
    return {
        {"lv2-port-data",
         "scale points with a label and a value, unique per port; units from LV2's units "
         "vocabulary or with a label and a symbol; port groups declared, of a known group class",
         portData},
        {"lv2-presets",
         "every preset has a label and sets only control inputs of its plug-in, by symbol, to "
         "values in their range",
         presets},
    };
}

} // namespace mpvalidate

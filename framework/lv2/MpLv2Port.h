// The port table of an LV2 plug-in made from a module kind: one type for the
// generator that writes the table (`mphost lv2`) and the adapter that reads
// it, with the names the generated source spells. Port i is the module's
// i-th pin in ascending pin id order. Plain data; no LV2 header needed.
#pragma once

#include "MpDatatype.h"

#include <cstdint>

// What a port carries. Audio ports (lv2:AudioPort or lv2:CVPort) are the
// module's audio-rate pins; control ports its control pins.
enum class MpLv2PortKind : uint8_t { audioIn, audioOut, controlIn, controlOut };

// The payload a control pin takes, by its XML datatype name: "float" (4-byte
// IEEE float), "int" (4-byte signed integer), "bool" (1 byte, 0 or 1); each
// is the framework's datatype code. Audio pins are always float32.
enum class MpLv2Datatype : uint8_t {
    float32 = mpFloatControlData,
    int32 = mpIntControlData,
    bool8 = mpBoolControlData,
};

// The enumerators as the generated source names them.
constexpr const char* mpLv2Name(MpLv2PortKind kind) {
    constexpr const char* names[] = {"audioIn", "audioOut", "controlIn", "controlOut"};
    return names[static_cast<int>(kind)];
}
constexpr const char* mpLv2Name(MpLv2Datatype datatype) {
    return datatype == MpLv2Datatype::int32   ? "int32"
           : datatype == MpLv2Datatype::bool8 ? "bool8"
                                              : "float32";
}

struct MpLv2Port {
    int32_t pinId;
    MpLv2PortKind kind;
    MpLv2Datatype datatype;
    // lv2:connectionOptional in the Turtle: the host may leave it unconnected.
    // The adapter survives any unconnected port; this only mirrors the Turtle.
    bool optional;
    // The range and default of a control input, as the Turtle gives them; the
    // default stands in for an unconnected control input. Zero elsewhere.
    float minimum;
    float maximum;
    float defaultValue;
};

// The LV2 face of a module library: the tables that `mphost lv2` generates
// from the module description and the LV2 facts, and the descriptor
// operations of the adapter (MpLv2Adapter.cpp) that those tables point at.
// One LV2 plug-in per module kind, in the order the description lists them;
// port i is the module's i-th pin in ascending pin id order.
//
// Module authors do not include this header: mp_add_module_library(... LV2)
// generates the tables and compiles them with the adapter into the bundle's
// binary, which exports lv2_descriptor and nothing else.
#pragma once

#include "MpLv2Port.h"

#include <lv2/core/lv2.h>

#include <cstdint>

// One plug-in. descriptor comes first, so the adapter finds the record from
// the descriptor pointer the host hands to instantiate.
struct MpLv2Plugin {
    LV2_Descriptor descriptor;
    const char16_t* moduleId; // null-terminated UTF-16, as the factory takes it
    const MpLv2Port* ports;   // portCount entries, in port index order
    uint32_t portCount;
};

// Defined by the generated source: the library's plug-ins in description
// order, and their number.
extern const MpLv2Plugin mpLv2Plugins[];
extern const uint32_t mpLv2PluginCount;

// The adapter's descriptor operations (see MpLv2Adapter.cpp for what each does
// with what the host hands over).
LV2_Handle mpLv2Instantiate(const LV2_Descriptor* descriptor, double sampleRate,
                            const char* bundlePath, const LV2_Feature* const* features);
void mpLv2ConnectPort(LV2_Handle instance, uint32_t port, void* data);
void mpLv2Activate(LV2_Handle instance);
void mpLv2Run(LV2_Handle instance, uint32_t sampleCount);
void mpLv2Deactivate(LV2_Handle instance);
void mpLv2Cleanup(LV2_Handle instance);
const void* mpLv2ExtensionData(const char* uri);

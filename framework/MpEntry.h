// The library's exported entry, found by the host under exactly this name
// (undecorated on every platform; the export list of mp_add_module_library
// sees to that).
#pragma once

#include "MpPlatform.h"

#include <cstdint>

// [any thread, library loaded] Writes the library's one factory to out, as an
// IMpUnknown that is also its IMpFactory, and returns mpOk; every call writes
// the same address. The factory needs no Release (see IMpFactory.h).
// out must not be null: null returns mpFailed. When the factory cannot be
// created (out of memory) out receives null and the result is mpFailed.
extern "C" MP_EXPORT int32_t MP_STDCALL MP_GetFactory(void** out);

// The entry's type, for hosts that look it up by name.
using MpGetFactoryFunction = int32_t(MP_STDCALL*)(void** out);

// Identity and lifetime: slots 0 to 2 of every interface between the host and
// a module library. An interface is a table of operations in a fixed slot
// order, reached through the object's first word; every operation uses
// MP_STDCALL. Interfaces have no virtual destructor: an object is destroyed
// only by its own Release, and implementations add their destructor after the
// interface slots.
//
// Threads: one object is called from one thread at a time. Counts are plain
// integers, not atomics.
#pragma once

#include "MpGuid.h"
#include "MpPlatform.h"

#include <cstdint>

namespace gmpi {

class IMpUnknown {
public:
    // [any thread, any state] Asks for the interface named iid.
    // iid: read only during the call. out: the place for the pointer; must not
    // be null (a null out returns mpFailed and changes nothing).
    // An object accepts MP_IID_UNKNOWN and its own interface's identifier and
    // nothing else: it writes its own address, takes a reference for the
    // caller and returns mpOk. Otherwise it writes null and returns
    // mpUnsupported, whatever out held before; the count is unchanged.
    virtual int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) = 0;
    // [any thread, any state] Takes a reference; returns the count after it.
    virtual int32_t MP_STDCALL AddRef() = 0;
    // [any thread, any state] Gives a reference back; returns the count after
    // it. The Release that brings the count to 0 destroys the object and
    // returns 0; the caller must not touch the object again.
    virtual int32_t MP_STDCALL Release() = 0;

protected:
    ~IMpUnknown() = default;
};

} // namespace gmpi

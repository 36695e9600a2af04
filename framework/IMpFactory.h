// The library's factory as the host sees it: slots 3 and 4 after IMpUnknown.
// The host obtains it from MP_GetFactory. Texts are null-terminated UTF-16 on
// every platform.
//
// The factory is not reference counted: it lives from the library's load to
// its unload. AddRef always returns 16 and Release always returns 1, however
// often they are called; neither changes anything, and Release never destroys
// the factory. A host may therefore balance its references or not.
#pragma once

#include "IMpUnknown.h"

namespace gmpi {

class IMpFactory : public IMpUnknown {
public:
    // [any thread, library loaded] Creates an instance of a registered module
    // kind.
    // id: the module id, read up to its first null during the call; matched
    // exactly against the registered ids (case, blanks and every code unit
    // count). kind: 0 for the sound-processing instance, 1 for the companion
    // instance. hostObject: the host's object for this instance, handed
    // unchanged to the module's creation routine; the module asks it for
    // IMpModuleHost and keeps that, not hostObject. out: the place for the new
    // instance; must not be null (null returns mpFailed and changes nothing).
    // Result: mpOk with the instance in out, holding the one reference the
    // caller now owns (count 1). mpUnsupported for a null or unregistered id,
    // a kind other than 0 or 1, or a kind the module does not provide.
    // mpFailed when building the instance threw (out of memory, or a host
    // object without IMpModuleHost). On every failure out holds null and no
    // instance is left behind.
    virtual int32_t MP_STDCALL createModule(const char16_t* id, int32_t kind,
                                            IMpUnknown* hostObject, void** out) = 0;
    // [any thread, library loaded] Tells the host which interface generation
    // the library was built for: version receives 30000 and text receives
    // "MS Compiler V1500" (17 characters), the compiler generation whose
    // object layout this interface keeps. Both values are fixed by the host
    // contract; they do not describe the compiler that built the library.
    // version: may be null (then not written). text: a buffer of capacity
    // code units, terminating null included; the text is cut to capacity - 1
    // code units plus a null. A null text or a capacity below 1 writes no
    // text. Always returns mpOk, also when the text was cut.
    virtual int32_t MP_STDCALL describeSdk(int32_t* version, int32_t capacity, char16_t* text) = 0;

protected:
    ~IMpFactory() = default;
};

} // namespace gmpi

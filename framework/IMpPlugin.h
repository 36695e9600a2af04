// One module instance as the host drives it: slots 3 to 6 after IMpUnknown.
// MpBase implements every operation; a module overrides activate and nothing
// else of this interface.
//
// Lifetime: createModule hands the instance out with a count of 1; the host
// owns it from then on and destroys it with its last Release.
// Threads: the host must not overlap its calls into one instance; different
// instances share no state and may run on different threads. The tags below
// name the thread the host normally uses; nothing in the framework depends on
// which thread it is.
#pragma once

#include "IMpUnknown.h"
#include "MpTimedEvent.h"

namespace gmpi {

class IMpPlugin : public IMpUnknown {
public:
    // [main thread, before processing] Called before the first processBlock;
    // the module installs its block routine here and returns mpOk. May be
    // called again. The framework relies on no order between activate,
    // assignBuffer and processBlock: a block before activate renders nothing.
    virtual int32_t MP_STDCALL activate() = 0;
    // [main thread, any state] Gives the pin with id pinId the sample buffer
    // for its blocks. buffer: owned by the host, at least one block long,
    // valid until the host assigns another buffer to the pin; may be null.
    // Control pins ignore the call. Result: mpOk; mpFailed for an id with no
    // registered pin, or when anything inside throws (nothing escapes to the
    // host).
    virtual int32_t MP_STDCALL assignBuffer(int32_t pinId, float* buffer) = 0;
    // [audio thread, active] Renders one block of sampleFrames samples and
    // handles its events. events: the first of the block's events chained
    // through next, or null; owned by the host and read only during this
    // call. The host promises sampleFrames >= 0 and every sampleOffset in
    // 0..sampleFrames, in non-decreasing order. Outside that promise nothing
    // is rendered outside the block: a negative length counts as 0 and
    // offsets are pulled into the block and into order. Once the samples up
    // to the end of a non-empty block are rendered, events still due at its
    // end (offset sampleFrames, or pulled there) are not handled. Allocates
    // nothing, takes no lock, never throws.
    virtual void MP_STDCALL processBlock(int32_t sampleFrames, const MpTimedEvent* events) = 0;
    // [main thread, any state] Reserved: ignores its three values and returns
    // mpOk.
    virtual int32_t MP_STDCALL acceptMessage(int32_t a, int32_t b, int32_t c) = 0;

protected:
    ~IMpPlugin() = default;
};

} // namespace gmpi

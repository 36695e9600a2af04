// The host's services for one module instance. The host implements it; the
// library only calls it. The module base asks the host object for it once,
// when the instance is built, keeps that one reference for the instance's
// whole life and releases it once when the instance is destroyed; it never
// calls AddRef. The library ignores every result code and reads values only
// from out-arguments.
//
// Every call comes from inside one of the host's own calls into the instance
// (mostly processBlock, on the audio thread), never from a thread of the
// library's.
#pragma once

#include "IMpUnknown.h"

class IMpModuleHost : public gmpi::IMpUnknown {
public:
    // [inside processBlock] The value of an output control pin at sample
    // blockPosition of the current block: size bytes at data. data belongs to
    // the pin and is valid only during the call; the host copies what it
    // keeps.
    virtual int32_t MP_STDCALL postPinValue(int32_t blockPosition, int32_t pinId, int32_t size,
                                            const void* data) = 0;
    // [inside processBlock] From sample blockPosition on, the output audio pin
    // pinId streams (isStreaming 1: its samples change) or holds its last
    // sample (0). Sent on every report, also when the state did not change.
    virtual int32_t MP_STDCALL postPinStreaming(int32_t blockPosition, int32_t pinId,
                                                int32_t isStreaming) = 0;
    // [inside processBlock, at the end of a full block] The module renders
    // nothing until its next event: the host may skip processBlock while no
    // event is due, and must leave the output buffers' samples as they are.
    // Repeated at the end of every full block while the module stays asleep.
    virtual int32_t MP_STDCALL requestSleep() = 0;
    // Slot 6 has no use in this contract; it only keeps the slots after it in place.
    virtual int32_t MP_STDCALL reservedSlot6() = 0;
    // [inside processBlock] Writes the sample count of a full processBlock
    // call to blockSize, which must not be null. The framework uses it for the
    // one-block countdown before sleep and the end-of-block test; it expects
    // a positive value.
    virtual int32_t MP_STDCALL queryBlockSize(int32_t* blockSize) = 0;

protected:
    ~IMpModuleHost() = default;
};

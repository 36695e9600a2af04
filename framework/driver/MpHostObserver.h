// What a driver tells its observer about the calls a module makes to its
// host. Every operation is called from inside MpDriver's host operations, so
// on the thread and in the state of the module's call that made it (mostly
// processBlock: [audio thread, active]); an observer that records must not
// allocate there if the caller counts allocations. The defaults do nothing,
// so an observer overrides only what it needs.
#pragma once

#include <cstdint>

class MpHostObserver {
public:
    // postPinValue: size bytes at data, valid only during the call.
    virtual void pinValuePosted(int32_t position, int32_t pinId, int32_t size, const void* data) {
        (void)position, (void)pinId, (void)size, (void)data;
    }
    // postPinStreaming, with the flag as the module passed it.
    virtual void pinStreamingPosted(int32_t position, int32_t pinId, int32_t isStreaming) {
        (void)position, (void)pinId, (void)isStreaming;
    }
    virtual void sleepRequested() {}
    virtual void blockSizeQueried() {}
    virtual void reservedSlotCalled() {}

protected:
    MpHostObserver() = default;
    MpHostObserver(const MpHostObserver&) = default;
    MpHostObserver& operator=(const MpHostObserver&) = default;
    ~MpHostObserver() = default;
};

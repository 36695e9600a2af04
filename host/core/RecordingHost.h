// A host object for tools and tests: the framework's driver (MpDriver: the
// host operations with their counts and settings, the block loop, sleep and
// wake) with a record of every call a module makes and its arguments.
// Recording allocates nothing: the calls go into a table sized at
// construction (calls past its end are counted, not kept) and a posted value
// keeps its first bytes inline, so the host can serve a module while its
// allocations are being counted. The caller owns the object and must keep it
// alive while any module holds it; the reference count is tracked but never
// frees it. Not thread-safe; use one per thread.
#pragma once

#include "MpDriver.h"
#include "MpHostCall.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mphost {

class RecordingHost : public MpDriver, private MpHostObserver {
public:
    static constexpr size_t defaultCapacity = 4096;

    // Allocates the table for `capacity` calls; nothing after this allocates.
    // By default the driver skips a sleeping module's still blocks and holds
    // its outputs.
    explicit RecordingHost(int32_t blockSize = 128, size_t capacity = defaultCapacity,
                           Sleep sleep = Sleep::skipAndHold);

    // The calls since the last clearCalls, in order, at most the capacity of
    // them; queryBlockSize only when recordBlockSizeQueries. This host counts
    // no blocks: block and sample stay 0 (BlockEngine fills them in for a
    // run); a value posted without bytes has size 0.
    const std::vector<MpHostCall>& calls() const { return calls_; }
    // How many calls were made since the last clearCalls, kept or not.
    size_t recorded() const { return recorded_; }
    // Forgets the recorded calls (not the driver's counts).
    void clearCalls();

    // Whether queryBlockSize calls are recorded too.
    bool recordBlockSizeQueries = false;

private:
    void record(const MpHostCall& call);
    void pinValuePosted(int32_t position, int32_t pinId, int32_t size, const void* data) override;
    void pinStreamingPosted(int32_t position, int32_t pinId, int32_t isStreaming) override;
    void sleepRequested() override;
    void blockSizeQueried() override;
    void reservedSlotCalled() override;

    std::vector<MpHostCall> calls_;
    size_t capacity_;
    size_t recorded_ = 0;
};

} // namespace mphost

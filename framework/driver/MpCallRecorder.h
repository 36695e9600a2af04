// The record of the calls a module makes to its host, as the driver's
// observer (MpHostObserver.h) reports them: the one recorder behind the test
// host's calls() (MpTestHost.h) and the tools' recording host. A host that
// records derives from it and sets itself as its driver's observer.
//
// Recording allocates nothing while the module runs: the table is sized at
// construction, and calls past its end are counted, not kept; a posted value
// keeps its first MpHostCall::keptBytes bytes inline. So a recorder can serve
// a module while its allocations are being counted. Every operation runs on
// the thread of the module call that reports it, as the driver's do; not
// thread-safe.
#pragma once

#include "MpHostCall.h"
#include "MpHostObserver.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MpCallRecorder : public MpHostObserver {
public:
    // The calls kept since the last clearCalls, in order, at most the
    // table's capacity of them. A value posted without bytes (no data or a
    // size of 0 or less) is kept with size 0. queryBlockSize is kept only
    // when recordBlockSizeQueries is set.
    const std::vector<MpHostCall>& calls() const { return calls_; }
    // Forgets the calls kept so far; callCount goes on.
    void clearCalls() { calls_.clear(); }

    // Whether calls are kept in calls(); callCount counts either way.
    bool keepCalls = true;
    // Whether queryBlockSize calls are recorded (kept and counted).
    bool recordBlockSizeQueries = false;
    // Every recorded call, kept or not: posted values and streaming states,
    // sleep requests, calls of the reserved slot, and block size queries when
    // they are recorded.
    int64_t callCount = 0;

protected:
    // Sizes the table for capacity calls (the only allocation).
    explicit MpCallRecorder(std::size_t capacity);
    MpCallRecorder(const MpCallRecorder&) = default;
    MpCallRecorder& operator=(const MpCallRecorder&) = default;
    ~MpCallRecorder() = default;

    // The block (counted from 0) and its first sample that the calls from
    // now on are stamped with: MpHostCall::block, and sample = firstSample +
    // position. A recorder that is never told keeps both at 0.
    void stampCalls(int64_t block, int64_t firstSample) {
        stamped_ = true;
        block_ = block;
        firstSample_ = firstSample;
    }

    void pinValuePosted(int32_t position, int32_t pinId, int32_t size, const void* data) override;
    void pinStreamingPosted(int32_t position, int32_t pinId, int32_t isStreaming) override;
    void sleepRequested() override;
    void blockSizeQueried() override;
    void reservedSlotCalled() override;

private:
    MpHostCall callOf(MpHostCall::Kind kind, int32_t position, int32_t pinId) const;
    void record(const MpHostCall& call);

    std::vector<MpHostCall> calls_;
    std::size_t capacity_;
    int64_t block_ = 0;
    int64_t firstSample_ = 0;
    bool stamped_ = false;
};

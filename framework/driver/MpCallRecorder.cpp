/*
 * Turns each observer report into an MpHostCall stamped with the current block and sample, counts
 * it in callCount, and keeps it in calls_ while keepCalls is set and the reserved table still has
 * room. Because the table is reserved once here and push_back stops at capacity_, recording never
 * allocates after construction.
 */
#include "MpCallRecorder.h"

#include <cstring>

MpCallRecorder::MpCallRecorder(std::size_t capacity) : capacity_(capacity) {
    calls_.reserve(capacity);
}

MpHostCall MpCallRecorder::callOf(MpHostCall::Kind kind, int32_t position, int32_t pinId) const {
    MpHostCall call;
    call.kind = kind;
    call.block = block_;
    call.position = position;
    // An absolute sample: after stampCalls(3, 1536), a call at position 10 gets sample 1546; calls
    // made before any stampCalls get 0.
    call.sample = stamped_ ? firstSample_ + position : 0;
    call.pinId = pinId;
    return call;
}

void MpCallRecorder::record(const MpHostCall& call) {
    ++callCount;
    // Counted before the capacity check, so callCount keeps growing after the table is full while
    // calls_ stops at capacity_.
    if (keepCalls && calls_.size() < capacity_) {
        calls_.push_back(call); // within the reserved storage: no allocation
    }
}

void MpCallRecorder::pinValuePosted(int32_t position, int32_t pinId, int32_t size,
                                    const void* data) {
    MpHostCall call = callOf(MpHostCall::PinValue, position, pinId);
    // Without data, or with a size of 0 or less, the call keeps size 0 and no bytes; otherwise the
    // copy length comes from call.value(), so at most the first keptBytes bytes are kept.
    if (size > 0 && data != nullptr) {
        call.size = size;
        std::memcpy(call.bytes.data(), data, call.value().size());
    }
    record(call);
}

void MpCallRecorder::pinStreamingPosted(int32_t position, int32_t pinId, int32_t isStreaming) {
    MpHostCall call = callOf(MpHostCall::PinStreaming, position, pinId);
    call.streaming = isStreaming;
    record(call);
}

void MpCallRecorder::sleepRequested() {
    record(callOf(MpHostCall::Sleep, 0, -1));
}

void MpCallRecorder::blockSizeQueried() {
    if (recordBlockSizeQueries) {
        record(callOf(MpHostCall::BlockSize, 0, -1));
    }
}

void MpCallRecorder::reservedSlotCalled() {
    record(callOf(MpHostCall::Slot6, 0, -1));
}

#include "RecordingHost.h"

#include <algorithm>
#include <cstring>

namespace mphost {

namespace {

MpHostCall callOf(MpHostCall::Kind kind, int32_t position = 0, int32_t pinId = -1) {
    MpHostCall call;
    call.kind = kind;
    call.position = position;
    call.pinId = pinId;
    return call;
}

} // namespace

RecordingHost::RecordingHost(int32_t blockSize, size_t capacity, Sleep sleep)
    : MpDriver(std::max(blockSize, int32_t{1}), sleep), capacity_(capacity) {
    // A tool may set any block size for the module to see; the driver's
    // own blocks need one of at least 1.
    this->blockSize = blockSize;
    observer = this;
    calls_.reserve(capacity);
}

void RecordingHost::clearCalls() {
    calls_.clear(); // keeps the table's storage
    recorded_ = 0;
}

void RecordingHost::record(const MpHostCall& call) {
    if (calls_.size() < capacity_) {
        calls_.push_back(call);
    }
    ++recorded_;
}

void RecordingHost::pinValuePosted(int32_t position, int32_t pinId, int32_t size,
                                   const void* data) {
    MpHostCall call = callOf(MpHostCall::PinValue, position, pinId);
    if (size > 0 && data != nullptr) {
        call.size = size;
        std::memcpy(call.bytes.data(), data, call.value().size());
    }
    record(call);
}

void RecordingHost::pinStreamingPosted(int32_t position, int32_t pinId, int32_t isStreaming) {
    MpHostCall call = callOf(MpHostCall::PinStreaming, position, pinId);
    call.streaming = isStreaming;
    record(call);
}

void RecordingHost::sleepRequested() {
    record(callOf(MpHostCall::Sleep));
}

void RecordingHost::blockSizeQueried() {
    if (recordBlockSizeQueries) {
        record(callOf(MpHostCall::BlockSize));
    }
}

void RecordingHost::reservedSlotCalled() {
    record(callOf(MpHostCall::Slot6));
}

} // namespace mphost

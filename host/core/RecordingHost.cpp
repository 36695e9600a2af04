#include "RecordingHost.h"

#include <algorithm>
#include <cstring>

namespace mphost {

std::span<const unsigned char> HostCall::value() const {
    return {valueBytes.data(), static_cast<size_t>(std::clamp(valueSize, 0, keptValueBytes))};
}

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

void RecordingHost::record(const HostCall& call) {
    if (calls_.size() < capacity_) {
        calls_.push_back(call);
    }
    ++recorded_;
}

void RecordingHost::pinValuePosted(int32_t position, int32_t pinId, int32_t size,
                                   const void* data) {
    HostCall call(HostCall::PinValue, position, pinId);
    if (size > 0 && data != nullptr) {
        call.valueSize = size;
        std::memcpy(call.valueBytes.data(), data, call.value().size());
    }
    record(call);
}

void RecordingHost::pinStreamingPosted(int32_t position, int32_t pinId, int32_t isStreaming) {
    record(HostCall(HostCall::PinStreaming, position, pinId, isStreaming));
}

void RecordingHost::sleepRequested() {
    record(HostCall(HostCall::Sleep));
}

void RecordingHost::blockSizeQueried() {
    if (recordBlockSizeQueries) {
        record(HostCall(HostCall::BlockSize));
    }
}

void RecordingHost::reservedSlotCalled() {
    record(HostCall(HostCall::Slot6));
}

} // namespace mphost

#include "RecordingHost.h"

#include "MpResult.h"

#include <algorithm>
#include <cstring>

namespace mphost {

std::span<const unsigned char> HostCall::value() const {
    return {valueBytes.data(), static_cast<size_t>(std::clamp(valueSize, 0, keptValueBytes))};
}

RecordingHost::RecordingHost(int32_t blockSize, size_t capacity)
    : blockSize(blockSize), capacity_(capacity) {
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

int32_t RecordingHost::QueryInterface(const MpGuid& iid, void** out) {
    if (iid == MP_IID_MODULE_HOST) {
        ++servicesQueries;
    }
    if (iid == gmpi::MP_IID_UNKNOWN || (offerServices && iid == MP_IID_MODULE_HOST)) {
        *out = static_cast<IMpModuleHost*>(this);
        ++refCount;
        return mpOk;
    }
    *out = nullptr;
    return mpUnsupported;
}

int32_t RecordingHost::AddRef() {
    ++addRefCalls;
    return ++refCount;
}

int32_t RecordingHost::Release() {
    ++releaseCalls;
    return --refCount;
}

int32_t RecordingHost::postPinValue(int32_t blockPosition, int32_t pinId, int32_t size,
                                    const void* data) {
    HostCall call(HostCall::PinValue, blockPosition, pinId);
    if (size > 0 && data != nullptr) {
        call.valueSize = size;
        std::memcpy(call.valueBytes.data(), data, call.value().size());
    }
    record(call);
    return serviceResult;
}

int32_t RecordingHost::postPinStreaming(int32_t blockPosition, int32_t pinId, int32_t isStreaming) {
    record(HostCall(HostCall::PinStreaming, blockPosition, pinId, isStreaming));
    return serviceResult;
}

int32_t RecordingHost::requestSleep() {
    ++sleepRequests;
    record(HostCall(HostCall::Sleep));
    return serviceResult;
}

int32_t RecordingHost::reservedSlot6() {
    record(HostCall(HostCall::Slot6));
    return serviceResult;
}

int32_t RecordingHost::queryBlockSize(int32_t* out) {
    ++blockSizeQueries;
    if (recordBlockSizeQueries) {
        record(HostCall(HostCall::BlockSize));
    }
    *out = blockSize;
    return serviceResult;
}

} // namespace mphost

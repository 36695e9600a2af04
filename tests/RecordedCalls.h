// Expected host calls for tests that compare a recording host's calls()
// with a list: the calls as RecordingHost records them (block and sample 0,
// no pin for the calls that name none).
#pragma once

#include "MpHostCall.h"

#include <cstdint>
#include <cstring>

inline MpHostCall streamingCall(int32_t position, int32_t pinId, int32_t streaming) {
    MpHostCall call;
    call.kind = MpHostCall::PinStreaming;
    call.position = position;
    call.pinId = pinId;
    call.streaming = streaming;
    return call;
}

// A posted value of sizeof(T) bytes.
template <class T> MpHostCall valueCall(int32_t position, int32_t pinId, T value) {
    static_assert(sizeof(T) <= MpHostCall::keptBytes);
    MpHostCall call;
    call.kind = MpHostCall::PinValue;
    call.position = position;
    call.pinId = pinId;
    call.size = static_cast<int32_t>(sizeof value);
    std::memcpy(call.bytes.data(), &value, sizeof value);
    return call;
}

inline MpHostCall callOfKind(MpHostCall::Kind kind) {
    MpHostCall call;
    call.kind = kind;
    return call;
}

inline const MpHostCall sleepCall = callOfKind(MpHostCall::Sleep);
inline const MpHostCall blockSizeCall = callOfKind(MpHostCall::BlockSize);

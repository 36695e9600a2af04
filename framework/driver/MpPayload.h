// A control value as the payload bytes of an evPinValue event: the one place
// where a host of ours turns a value into bytes. The sizes come from
// MpDatatype.h. Plain values, no allocation; callable from any thread.
#pragma once

#include "MpDatatype.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

struct MpPayload {
    int32_t size = 0;            // bytes used, 0 to 8
    unsigned char bytes[8] = {}; // the payload; unused bytes are zero
};

inline MpPayload mpPayloadOf(float value) {
    MpPayload payload;
    payload.size = mpFloatPayloadBytes;
    std::memcpy(payload.bytes, &value, sizeof value);
    return payload;
}

inline MpPayload mpPayloadOf(int32_t value) {
    MpPayload payload;
    payload.size = mpIntPayloadBytes;
    std::memcpy(payload.bytes, &value, sizeof value);
    return payload;
}

inline MpPayload mpPayloadOf(bool value) {
    MpPayload payload;
    payload.size = mpBoolPayloadBytes;
    payload.bytes[0] = value ? 1 : 0;
    return payload;
}

// A number (as a host's control port carries it) for a control pin of this
// datatype: a float as it is; an int rounded to nearest (ties to even) and
// held inside the int range, NaN giving ifNaN (rounded likewise); a bool true
// above 0, so NaN, 0 and negatives are false. Any other datatype is taken as
// a float.
inline MpPayload mpPayloadFromNumber(MpDatatype datatype, float value, float ifNaN = 0.0f) {
    switch (datatype) {
    case mpIntControlData: {
        const double number = std::isnan(value) ? static_cast<double>(ifNaN) : value;
        const double whole = std::isnan(number) ? 0.0 : std::nearbyint(number);
        return mpPayloadOf(static_cast<int32_t>(std::clamp(whole, -2147483648.0, 2147483647.0)));
    }
    case mpBoolControlData:
        return mpPayloadOf(value > 0.0f);
    default:
        return mpPayloadOf(value);
    }
}

// The other way, for a host that shows a control output as a number: the
// value of size bytes at data for a pin of this datatype (a float as it is,
// an int converted, a bool 1 or 0), or false when size is too short for it.
inline bool mpNumberFromPayload(MpDatatype datatype, int32_t size, const void* data,
                                float& number) {
    if (data == nullptr) {
        return false;
    }
    switch (datatype) {
    case mpIntControlData: {
        if (size < mpIntPayloadBytes) {
            return false;
        }
        int32_t whole = 0;
        std::memcpy(&whole, data, sizeof whole);
        number = static_cast<float>(whole);
        return true;
    }
    case mpBoolControlData:
        if (size < mpBoolPayloadBytes) {
            return false;
        }
        number = *static_cast<const unsigned char*>(data) != 0 ? 1.0f : 0.0f;
        return true;
    default:
        if (size < mpFloatPayloadBytes) {
            return false;
        }
        std::memcpy(&number, data, sizeof number);
        return true;
    }
}

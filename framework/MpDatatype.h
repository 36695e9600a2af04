// The codes a pin answers for its direction and its datatype, and the size of
// a control value's payload on the wire. The module description names the
// same datatypes in text: "float" (audio pins: datatype="float" rate="audio"),
// "int" and "bool".
#pragma once

#include <cstdint>

enum MpDirection : int32_t { mpInput = 0, mpOutput = 1 };

enum MpDatatype : int32_t {
    mpAudioData = 5,        // audio-rate float samples, one buffer per block
    mpFloatControlData = 6, // a float control value: 4-byte IEEE float
    mpIntControlData = 7,   // an int control value: 4-byte signed two's complement
    mpBoolControlData = 8,  // a bool control value: 1 byte, 0 for false and 1 for true
};

// The payload sizes of evPinValue events and postPinValue calls, in bytes.
inline constexpr int32_t mpFloatPayloadBytes = 4;
inline constexpr int32_t mpIntPayloadBytes = 4;
inline constexpr int32_t mpBoolPayloadBytes = 1;

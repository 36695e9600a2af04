// The host's record of one timed event and the event kinds. The host builds
// the records and owns them; a module reads them only during the processBlock
// call that receives them and keeps no pointer to them afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

// What an event does inside processBlock. Kinds 100 to 103 go to the pin
// under pinId; 100 to 102 count as a pin change, after which the module's
// pinsUpdated runs once for the group. Any other kind is passed over but still
// splits the block at its offset.
//
// Stream status (101 and 102) describes an audio input's samples: whether
// they move (some sample differs from the one before it) or hold (every
// sample equals the last one before it). The payload is a 32-bit integer
// flag, byteCount 4, in inlineBytes: 1 for moving, 0 for holding; a reader
// takes any payload byte that is not 0 as moving. A host of ours sends, for
// every connected audio input:
//   evStreamStatusB at the instance's first block, at offset 0 in the group
//     of evInitialUpdate: the state the input starts in (its first block's
//     samples moving or not);
//   evStreamStatusA at the sample where that state changes: at the first
//     sample that differs from the one before it after a hold (1), and at
//     the first sample of a hold (0) that lasts to the block's end, so a
//     status is sent at most twice per block and input. A sleeping module
//     whose input starts to move is called again with that status.
// A module sees the state through MpAudioInPin::isStreaming().
enum MpEventKind : int32_t {
    evPinValue = 100,      // a new value for an input control pin (the payload)
    evStreamStatusA = 101, // an audio input starts or stops moving here (flag)
    evStreamStatusB = 102, // an audio input's first state, at the first block (flag)
    evPinMessage = 103,    // reaches the pin's handler only; no pinsUpdated
    evInitialUpdate = 104, // every output pin announces itself to the host
};

// Fields follow one another without gaps; the layout is the host's (pinned
// below for 32- and 64-bit pointers).
struct MpTimedEvent {
    int32_t sampleOffset;     // where the event takes effect: 0 .. block length
    int32_t kind;             // an MpEventKind
    int32_t pinId;            // the pin addressed, for kinds 100 to 103
    int32_t byteCount;        // the payload's size in bytes
    char inlineBytes[8];      // the payload, when extraData is null
    const void* extraData;    // the payload kept outside the record, or null
    const MpTimedEvent* next; // the block's next event, null after the last
};

static_assert(offsetof(MpTimedEvent, sampleOffset) == 0);
static_assert(offsetof(MpTimedEvent, kind) == 4);
static_assert(offsetof(MpTimedEvent, pinId) == 8);
static_assert(offsetof(MpTimedEvent, byteCount) == 12);
static_assert(offsetof(MpTimedEvent, inlineBytes) == 16);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(MpTimedEvent, extraData) == 24);
static_assert(offsetof(MpTimedEvent, next) == 28);
static_assert(sizeof(MpTimedEvent) == 32);
#else
static_assert(offsetof(MpTimedEvent, extraData) == 24);
static_assert(offsetof(MpTimedEvent, next) == 32);
static_assert(sizeof(MpTimedEvent) == 40);
#endif

// Routines of a module bound to its instance.
//
// A block routine renders one stretch of the current block: samples offset ..
// offset + count - 1 of the pins' buffers, with 0 <= offset, count >= 0 and
// offset + count no larger than the block. The module base calls it from
// processBlock [audio thread, active] for the stretches before, between and
// after the block's event groups; count is 0 only for a block of 0 samples.
// It must not allocate, block or throw. Install one with setBlockRoutine.
//
// An event handler takes one event addressed to its pin (kinds 100 to 103);
// the event is the host's and valid only during the call.
#pragma once

#include "MpTimedEvent.h"

#include <cstdint>

class MpBase;

using BlockRoutine = void (MpBase::*)(int32_t offset, int32_t count);
using EventHandler = void (MpBase::*)(const MpTimedEvent* event);

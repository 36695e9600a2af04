// Everything a module author includes: the module base, the pins, block
// routines and event handlers, load-time registration, result codes, event
// kinds and the platform macros. The rules a module keeps are written next to
// each operation in the headers this one includes.
#pragma once

#include "MpBase.h"
#include "MpBlockRoutine.h"
#include "MpPin.h"
#include "MpPlatform.h"
#include "MpRegistration.h"
#include "MpResult.h"
#include "MpTimedEvent.h"

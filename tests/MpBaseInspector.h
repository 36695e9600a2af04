// Read access to the module base's bookkeeping, which modules cannot reach,
// for the framework's own tests.
#pragma once

#include "MpBase.h"

#include <map>

struct MpBaseInspector {
    static int32_t refCount(const MpBase& m) { return m.refCount; }
    static int32_t blockPosition(const MpBase& m) { return m.blockPosition; }
    static int32_t sleepCountdown(const MpBase& m) { return m.sleepCountdown; }
    static int32_t streamingOutputs(const MpBase& m) { return m.streamingOutputs; }
    static bool activeIsPreSleep(const MpBase& m) {
        return m.activeRoutine == BlockRoutine(&MpBase::preSleepRoutine);
    }
    static const std::map<int32_t, MpPinBase*>& pins(const MpBase& m) { return m.pinsById; }
};

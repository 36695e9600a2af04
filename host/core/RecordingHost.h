// A host object for tools and tests: the framework's driver (MpDriver: the
// host operations with their counts and settings, the block loop, sleep and
// wake) with the framework's record of every call a module makes and its
// arguments (MpCallRecorder: calls(), clearCalls(), callCount, keepCalls,
// recordBlockSizeQueries), which allocates nothing while the module runs.
// This host counts no blocks: every call's block and sample stay 0 (a run's
// block record says which block its calls were made in; reports show a
// call's position within its block). The caller owns the object and must
// keep it alive while any module holds it; the reference count is tracked but
// never frees it. Not thread-safe; use one per thread.
#pragma once

#include "MpCallRecorder.h"
#include "MpDriver.h"

#include <cstddef>
#include <cstdint>

namespace mphost {

class RecordingHost : public MpDriver, public MpCallRecorder {
public:
    static constexpr size_t defaultCapacity = 4096;

    // Allocates the table for `capacity` calls; nothing after this allocates.
    // By default the driver skips a sleeping module's still blocks and holds
    // its outputs.
    explicit RecordingHost(int32_t blockSize = 128, size_t capacity = defaultCapacity,
                           Sleep sleep = Sleep::skipAndHold);
};

} // namespace mphost

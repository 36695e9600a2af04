// What a run of `mphost run` will do, worked out from its settings and the
// module's description before the library is asked for anything: the events
// in sample order and the run's length.
#pragma once

#include "BlockEngine.h"
#include "Description.h"
#include "RunSession.h"

#include <cstdint>
#include <vector>

namespace mphost {

// The longest run mphost makes, in blocks.
constexpr int64_t maxRunBlocks = 1'000'000'000;

struct RunPlan {
    // The starting group at sample 0 (evInitialUpdate, then each control
    // input's starting value, taken from a --set at sample 0 where there is
    // one), then the other --set values in sample order, ties in the order given.
    std::vector<ScheduledEvent> events;
    int64_t blockCount = 0;   // 1 to maxRunBlocks
    int64_t totalSamples = 0; // blockCount x block size, or the sound files' length
};

// The plan for a run in blocks of blockSize (at least 1: the run's host's)
// at sampleRate (the settings' rate, or the sound files' when they set it;
// positive and finite) with sound files of fileFrames frames (0: none). The run
// lasts settings.blocks blocks, or settings.seconds rounded up to whole
// blocks, or as long as the files, or else two blocks past the block of the
// last event, at least 4. Throws HostError for a --set that cannot be read
// or sent to its pin, a length outside 1 to maxRunBlocks blocks, or an event
// past the end of the run.
RunPlan planRun(const ModuleDescription& module, const RunSettings& settings, int32_t blockSize,
                double sampleRate, int64_t fileFrames);

} // namespace mphost

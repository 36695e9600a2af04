// One run of a module as `mphost run` does it: creates the instance with a
// recording host, starts the block engine, sends evInitialUpdate and every
// control input's starting value at sample 0, then each requested value at
// its sample, feeds every audio input its requested signal (silence without
// one), and records every block. Blocking and single-threaded; the
// library must stay loaded for the call.
#pragma once

#include "BlockEngine.h"
#include "InputSignal.h"
#include "ModuleLibrary.h"
#include "PinValues.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mphost {

// What a run is asked to do, each option read once. The command line refuses
// a block size below 1 and a sample rate that is not a positive finite
// number (addRunCommand); runModule takes them as given. The block size goes
// to the run's host, whose maxBlock() is the run's block size from then on.
struct RunSettings {
    std::string moduleId; // empty: the first module described
    int32_t blockSize = 128;
    double sampleRate = 48000.0;
    bool sampleRateGiven = false;      // false: sound files on inputs set the rate
    std::optional<double> seconds;     // run length in seconds, rounded up to whole blocks
    std::optional<int64_t> blocks;     // run length in blocks
    std::vector<std::string> setTexts; // "[PIN=]VALUE@TIME", read once the rate is known
    std::vector<InputRequest> inputs;  // parsed --input requests (parseInputRequest)
    bool keepBlocks = true;            // false: RunResult::blocks stays empty (see RunObserver)
};

struct RunResult {
    std::string library;
    ModuleDescription module;
    int32_t blockSize = 0;
    double sampleRate = 0;
    std::vector<int32_t> outputPins; // output audio pins, the order of BlockRecord::outputs
    int64_t blockCount = 0;
    int64_t sampleCount = 0;        // samples of the run: blockCount x blockSize
    std::vector<int32_t> inputPins; // input audio pins, the order of BlockRecord::inputs
    // What each input audio pin was fed, e.g. "sine:440" or "silence".
    std::vector<std::string> inputSources;
    std::vector<BlockRecord> blocks;
};

// Sees a run as it happens, for reports that do not keep every block.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Once, after the module is activated and before the first block; `run`
    // holds everything but the blocks.
    virtual void started(const RunResult& run) = 0;
    // After each block, in order.
    virtual void blockDone(const RunResult& run, const BlockRecord& block) = 0;
};

// Checks the settings against the description and runs the module. Throws
// HostError for an unknown module id, a bad --set or --input, two --input for
// one pin, a run length below one block, or an event past the end of the run.
// The observers see the run block by block, in the order given; an
// exception one throws ends the run.
RunResult runModule(const ModuleLibrary& library, const RunSettings& settings,
                    const std::vector<RunObserver*>& observers = {});

} // namespace mphost

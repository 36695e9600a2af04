// The report of an audio run, one line per pin instead of one per block:
// each audio output's peak and RMS over the run and how many blocks the
// module was processed or asleep. Collected block by block, so the run need
// not keep its blocks.
#pragma once

#include "RunSession.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mphost {

struct PinLevels {
    int32_t pinId = -1;
    float peak = 0;          // largest magnitude; NaN when any sample was NaN
    double sumOfSquares = 0; // over `samples`
    int64_t samples = 0;

    void add(const float* samples, int64_t count);
    double rms() const;
};

class RunSummary final : public RunObserver {
public:
    void started(const RunResult& run) override;
    void blockDone(const RunResult& run, const BlockRecord& block) override;

    const std::vector<PinLevels>& outputs() const { return outputs_; }
    int64_t processedBlocks() const { return processed_; }
    int64_t asleepBlocks() const { return asleep_; }

    // The header lines of the run and one line per output pin; `destination`
    // names where a pin's samples went ("out.wav"), empty for nowhere.
    std::string text(const RunResult& run,
                     const std::function<std::string(int32_t pinId)>& destination) const;

private:
    std::vector<PinLevels> outputs_;
    int64_t processed_ = 0;
    int64_t asleep_ = 0;
};

} // namespace mphost

// How `mphost run` reports a run: per block whether the module was processed
// or slept, the events delivered, the host calls the module made, and each
// audio input's and output's samples: as runs of equal values when the block
// has at most four, otherwise as their range and rms. Floats are printed so
// that they round-trip, runs with their volts (1.0 = 10 V) and bit pattern.
#pragma once

#include "RunSession.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace mphost {

// A stretch of equal samples (equal bit patterns).
struct SampleRun {
    int32_t count = 0;
    float value = 0;
};

std::vector<SampleRun> sampleRuns(const std::vector<float>& samples);

// The range and level of a block's finite samples.
struct SampleSummary {
    float min = 0;
    float max = 0;
    double rms = 0;
    int32_t finite = 0;    // how many samples were finite
    int32_t nonFinite = 0; // how many were not (left out of the figures)
};

SampleSummary summarise(const std::vector<float>& samples);

// A block's samples as the table shows them: "COUNT x VALUE (VOLTS, BITS)"
// runs joined by separator when there are at most four, otherwise
// "MIN to MAX, rms RMS" (with ", N not finite" when some are not).
std::string samplesText(const std::vector<float>& samples, const std::string& separator);

// The shortest text that reads back as the same float ("inf", "-inf", "nan"
// for the non-finite values).
std::string floatText(float value);
// "0x3F400000".
std::string bitsText(float value);
// The value in volts, value x 10, to nine significant digits.
std::string voltsText(float value);

// The rows of the table and CSV reports, one per block, made as each block
// is done: a run reported this way need not keep its blocks (and their
// samples, four bytes each, which a run past 2^31 samples could not hold).
// `separator` joins the runs, events and calls within a field: ", " for the
// table, "; " for CSV.
class BlockRows final : public RunObserver {
public:
    explicit BlockRows(std::string separator) : separator_(std::move(separator)) {}
    void started(const RunResult&) override {}
    void blockDone(const RunResult& run, const BlockRecord& block) override;

    const std::vector<std::vector<std::string>>& rows() const { return rows_; }
    // Whether some block's samples are shown as a range, not as runs.
    bool summarised() const { return summarised_; }

private:
    std::string separator_;
    std::vector<std::vector<std::string>> rows_;
    bool summarised_ = false;
};

// The reports of a run; the table and CSV from its kept blocks, or from the
// rows made while it ran (with separator ", " and "; ").
std::string runTable(const RunResult& run);
std::string runTable(const RunResult& run, const BlockRows& rows);
std::string runCsv(const RunResult& run);
std::string runCsv(const RunResult& run, const BlockRows& rows);
nlohmann::ordered_json runJson(const RunResult& run);

} // namespace mphost

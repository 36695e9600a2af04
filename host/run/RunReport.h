// How `mphost run` reports a run: per block whether the module was processed
// or slept, the events delivered, the host calls the module made, and each
// audio input's and output's samples: as runs of equal values when the block
// has at most four, otherwise as their range and rms. Floats are printed so
// that they round-trip, runs with their volts (1.0 = 10 V) and bit pattern.
#pragma once

#include "RunSession.h"

#include <nlohmann/json.hpp>

#include <string>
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

std::string runTable(const RunResult& run);
std::string runCsv(const RunResult& run);
nlohmann::ordered_json runJson(const RunResult& run);

} // namespace mphost

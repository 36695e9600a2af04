/*
 * Accumulates the report of a run as a RunObserver. started() makes one PinLevels per output pin
 * in run.outputPins order. blockDone() then counts each block as processed or asleep and feeds
 * each pin's samples into its PinLevels, and text() turns the totals into lines. started() must
 * come first, because blockDone() reads block.outputs[i] by the position of each PinLevels.
 */
#include "RunSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace mphost {

namespace {

// "0.5 (-6.02 dBFS)"; full scale is 1.0.
std::string levelText(double level) {
    char text[64];
    // NaN is reported as it is, and zero or below has no finite decibel value, so it gets -inf;
    // for example, 1.0 gives "1 (0.00 dBFS)".
    if (std::isnan(level)) {
        return "nan";
    }
    if (level <= 0) {
        return "0 (-inf dBFS)";
    }
    std::snprintf(text, sizeof text, "%.6g (%.2f dBFS)", level, 20.0 * std::log10(level));
    return text;
}

} // namespace

void PinLevels::add(const float* data, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const float sample = data[i];
        if (std::isnan(sample)) {
            // A NaN sample is stored directly because std::max(peak, NaN) would return peak and
            // lose it; the NaN also enters sumOfSquares, so rms() becomes NaN too.
            peak = sample;
        } else if (!std::isnan(peak)) {
            peak = std::max(peak, std::fabs(sample));
        }
        sumOfSquares += static_cast<double>(sample) * sample;
    }
    samples += count;
}

double PinLevels::rms() const {
    // With no samples it returns 0 instead of dividing by zero.
    return samples > 0 ? std::sqrt(sumOfSquares / static_cast<double>(samples)) : 0.0;
}

void RunSummary::started(const RunResult& run) {
    outputs_.clear();
    for (int32_t pin : run.outputPins) {
        outputs_.push_back({pin});
    }
}

void RunSummary::blockDone(const RunResult& run, const BlockRecord& block) {
    (block.processed ? processed_ : asleep_) += 1;
    // Only samples inside the run length are measured. For example, sampleCount 1000, firstSample
    // 896 and length 128 give 104, and a block starting at or past the end gives 0.
    const int64_t count = std::clamp<int64_t>(run.sampleCount - block.firstSample, 0, block.length);
    for (size_t i = 0; i < outputs_.size(); ++i) {
        outputs_[i].add(block.outputs[i].data(), count);
    }
}

std::string RunSummary::text(const RunResult& run,
                             const std::function<std::string(int32_t)>& destination) const {
    std::ostringstream out;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.9g",
                  static_cast<double>(run.sampleCount) / run.sampleRate);
    out << "module \"" << run.module.id << "\" from " << run.library << '\n'
        << "block size " << run.blockSize << ", sample rate " << run.sampleRate << " Hz, "
        << run.blockCount << " blocks (" << run.sampleCount << " samples, " << seconds << " s)\n";
    // The block counts are the same for every pin, so the text is built once and added to each
    // pin's line.
    const std::string blocks = std::to_string(processed_ + asleep_) +
                               " blocks: " + std::to_string(processed_) + " processed, " +
                               std::to_string(asleep_) + " asleep";
    for (const auto& levels : outputs_) {
        const PinDescription* pin = run.module.findPin(levels.pinId);
        const std::string to = destination ? destination(levels.pinId) : std::string();
        out << "output pin " << levels.pinId << " \"" << (pin != nullptr ? pin->name : "") << "\""
            << (to.empty() ? "" : " to " + to) << ": peak " << levelText(levels.peak) << ", RMS "
            << levelText(levels.rms()) << ", " << blocks << '\n';
    }
    return out.str();
}

} // namespace mphost

/*
 * Draws the progress line for a run. started records the wall-clock start; each blockDone decides
 * whether enough time has passed to redraw; finish ends the line with a newline. Each redraw
 * returns to the line's start with a carriage return and pads with spaces, so lastLength_ and
 * shown_ carry from call to call. When show_ is false nothing is ever written.
 */
#include "RunProgress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mphost {

RunProgress::RunProgress(std::ostream& out, bool show, Clock clock)
    : out_(out), show_(show), clock_(std::move(clock)) {}

RunProgress::~RunProgress() {
    finish();
}

void RunProgress::started(const RunResult&) {
    if (show_) {
        start_ = clock_();
    }
}

void RunProgress::blockDone(const RunResult& run, const BlockRecord& block) {
    if (!show_) {
        return;
    }
    const int64_t done = block.index + 1;
    const bool last = done == run.blockCount;
    const auto now = clock_();
    // Nothing appears in the first two seconds. After that the line is redrawn at most every 250
    // ms, except on the last block, which always draws so the line ends at the full count.
    if (now - start_ < delay || (!last && shown_ && now - lastShown_ < interval)) {
        return;
    }
    const double wall = std::chrono::duration<double>(now - start_).count();
    // Seconds of audio done, e.g. 1000 blocks of 64 at 48000 Hz is 1.333 s; with 0.5 s of wall
    // time the line reads "2.7x real time".
    const double audio = static_cast<double>(done) * run.blockSize / run.sampleRate;
    char text[128];
    const int length =
        std::snprintf(text, sizeof text, "block %lld / %lld (%d%%), %.1fx real time",
                      static_cast<long long>(done), static_cast<long long>(run.blockCount),
                      static_cast<int>(100 * done / run.blockCount), audio / wall);
    // Spaces cover what is left of a longer line before.
    std::string line(1, '\r');
    line += text;
    line.append(static_cast<size_t>(std::max(0, lastLength_ - length)), ' ');
    lastLength_ = length;
    out_ << line << std::flush;
    shown_ = true;
    lastShown_ = now;
}

void RunProgress::finish() {
    if (shown_) {
        out_ << '\n' << std::flush;
        shown_ = false;
    }
}

} // namespace mphost

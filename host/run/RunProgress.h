// The progress line of a long run on stderr: blocks done of the total and
// how many times faster than real time the run goes. It appears only once
// the run has taken two seconds of wall time, and only when `show` is set
// (the command line sets it when stderr is a terminal); it rewrites itself
// in place a few times a second and ends with a newline.
#pragma once

#include "RunSession.h"

#include <chrono>
#include <functional>
#include <ostream>

namespace mphost {

class RunProgress final : public RunObserver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    RunProgress(std::ostream& out, bool show, Clock clock = std::chrono::steady_clock::now);
    // Ends the line too, so that a message after a failed run starts a line.
    ~RunProgress() override;

    void started(const RunResult& run) override;
    void blockDone(const RunResult& run, const BlockRecord& block) override;
    // Ends the line, if one was shown.
    void finish();

    static constexpr std::chrono::milliseconds delay{2000};
    static constexpr std::chrono::milliseconds interval{250};

private:
    std::ostream& out_;
    bool show_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
    bool shown_ = false;
    int lastLength_ = 0;
};

} // namespace mphost

// The progress line of a long run, on a clock the test moves by hand.
#include "RunProgress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;
using mphost::RunProgress;

struct Driven {
    std::ostringstream out;
    std::chrono::steady_clock::time_point now{};
    mphost::RunResult run;
    std::unique_ptr<RunProgress> progress;

    explicit Driven(bool show, int64_t blockCount = 1000) {
        run.blockSize = 480;
        run.sampleRate = 48000; // a block is 10 ms of audio
        run.blockCount = blockCount;
        progress = std::make_unique<RunProgress>(out, show, [this] { return now; });
        progress->started(run);
    }

    // Runs `count` more blocks, each taking `each` of wall time.
    void blocks(int64_t first, int64_t count, std::chrono::milliseconds each) {
        for (int64_t i = first; i < first + count; ++i) {
            now += each;
            mphost::BlockRecord block;
            block.index = i;
            progress->blockDone(run, block);
        }
    }
};

TEST(RunProgress, AppearsAfterTwoSecondsAndEndsWithTheLastBlock) {
    Driven driven(true);
    driven.blocks(0, 199, 10ms); // 1.99 s: nothing yet
    EXPECT_EQ(driven.out.str(), "");
    driven.blocks(199, 1, 10ms); // 2 s for 2 s of audio
    EXPECT_EQ(driven.out.str(), "\rblock 200 / 1000 (20%), 1.0x real time");
    driven.out.str("");
    driven.blocks(200, 10, 1ms); // within the update interval: no new line
    EXPECT_EQ(driven.out.str(), "");
    driven.blocks(210, 790, 1ms); // the last block always shows
    const std::string text = driven.out.str();
    EXPECT_NE(text.find("\rblock 1000 / 1000 (100%), 3.6x real time"), std::string::npos) << text;
    driven.progress->finish();
    EXPECT_EQ(driven.out.str().back(), '\n');
}

TEST(RunProgress, ShortRunsAndRunsWithoutATerminalShowNothing) {
    Driven quick(true);
    quick.blocks(0, 1000, 1ms); // 1 s in all
    quick.progress->finish();
    EXPECT_EQ(quick.out.str(), "");

    Driven hidden(false);
    hidden.blocks(0, 1000, 10ms);
    hidden.progress->finish();
    EXPECT_EQ(hidden.out.str(), "");
}

TEST(RunProgress, AShorterLineCoversTheLongerOneBefore) {
    Driven driven(true, 99999);
    driven.blocks(0, 29999, 0ms);
    driven.blocks(29999, 1, 2000ms); // 300 s of audio in 2 s: 150.0x
    driven.blocks(30000, 69998, 0ms);
    driven.blocks(99998, 1, 3000000ms); // 0.3x, a shorter line
    const std::string text = driven.out.str();
    EXPECT_NE(text.find("block 30000 / 99999 (30%), 150.0x real time"), std::string::npos);
    EXPECT_NE(text.find("block 99999 / 99999 (100%), 0.3x real time "), std::string::npos) << text;
    const size_t last = text.rfind('\r');
    const size_t before = text.rfind('\r', last - 1);
    EXPECT_GE(text.size() - last, last - before) << text;
}

} // namespace

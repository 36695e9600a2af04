// The glide test module (GlideModule.cpp) run by the mphost program itself,
// as a user runs it: `mphost run` on the native library with a step input at
// 44.1, 48 and 96 kHz, writing its output to a sound file and its report as
// JSON. The glide takes the same time at every rate, the module sleeps while
// the input holds and wakes on the step, the report lists the stream status
// the host sent on the input, and the file holds the same bits as the test
// host and the LV2 bundle under lilv give for the same input.
#include "GlideRuns.h"
#include "RunMphost.h"
#include "SoundFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t blockSize = 64;
constexpr float glideSeconds = 0.01f;
const std::string stepSeconds = "0.00625";

struct CommandRun {
    nlohmann::json report;
    std::vector<float> input;  // pin 0, from the report's runs
    std::vector<float> output; // from the --output file
};

// The samples of a signal in the report, from its runs' bit patterns.
void appendRuns(const nlohmann::json& signal, std::vector<float>& samples) {
    for (const auto& run : signal.at("runs")) {
        const auto bits =
            static_cast<uint32_t>(std::stoul(run.at("bits").get<std::string>(), nullptr, 16));
        samples.insert(samples.end(), run.at("count").get<size_t>(), std::bit_cast<float>(bits));
    }
}

CommandRun runCommand(double rate) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("mphost-glide-" + std::to_string(getpid()) + ".wav");
    const MphostResult result =
        runMphost({"run", GLIDE_LIBRARY, "--block-size", std::to_string(blockSize), "--sample-rate",
                   std::to_string(static_cast<int>(rate)), "--set", "Time=0.01@0", "--input",
                   "step:" + stepSeconds, "--seconds", "0.03", "--format", "json", "--output",
                   file.string()});
    CommandRun run;
    EXPECT_EQ(result.status, 0) << result.err;
    if (result.status != 0) {
        return run;
    }
    run.report = nlohmann::json::parse(result.out);
    for (const auto& block : run.report.at("blocks")) {
        appendRuns(block.at("inputs").at(0), run.input);
    }
    mphost::SoundFileReader reader(file);
    EXPECT_EQ(reader.channels(), 1);
    EXPECT_EQ(reader.sampleRate(), rate);
    run.output.resize(static_cast<size_t>(reader.frames()));
    reader.read(run.output.data(), reader.frames());
    std::filesystem::remove(file);
    return run;
}

TEST(GlideCommand, SameTimeAtEveryRateSleepsWhileStillWakesOnAStepSameBitsEverywhere) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const CommandRun run = runCommand(rate);
        ASSERT_FALSE(run.output.empty());
        const auto& blocks = run.report.at("blocks");
        ASSERT_EQ(run.output.size(), blocks.size() * blockSize) << "whole blocks in the file";
        ASSERT_EQ(run.input.size(), run.output.size());

        // The step, where the generator put it: round(T x rate).
        const auto stepAt = static_cast<int64_t>(std::lround(std::stod(stepSeconds) * rate));
        for (size_t i = 0; i < run.input.size(); ++i) {
            ASSERT_EQ(run.input[i], static_cast<int64_t>(i) < stepAt ? 0.0f : 1.0f) << i;
        }

        // Still before the step; the glide reaches 1 after glideSeconds.
        for (int64_t i = 0; i < stepAt; ++i) {
            ASSERT_EQ(run.output[static_cast<size_t>(i)], 0.0f) << "sample " << i;
        }
        int64_t reached = stepAt;
        while (reached < static_cast<int64_t>(run.output.size()) &&
               run.output[static_cast<size_t>(reached)] != 1.0f) {
            ++reached;
        }
        const double seconds = static_cast<double>(reached - stepAt + 1) / rate;
        EXPECT_NEAR(seconds, glideSeconds, 1.5 / rate) << "reached 1 at sample " << reached;
        ASSERT_LT(reached, static_cast<int64_t>(run.output.size()));
        for (size_t i = static_cast<size_t>(reached); i < run.output.size(); ++i) {
            ASSERT_EQ(run.output[i], 1.0f) << "sample " << i;
        }

        // Asleep while the input holds before the step, awake from the step's
        // block until caught up, asleep again after.
        const int64_t stepBlock = stepAt / blockSize;
        const int64_t reachedBlock = reached / blockSize;
        for (int64_t b = 0; b < static_cast<int64_t>(blocks.size()); ++b) {
            const bool processed = blocks.at(static_cast<size_t>(b)).at("processed");
            if (b >= 2 && b < stepBlock) {
                EXPECT_FALSE(processed) << "block " << b;
            } else if (b >= stepBlock && b <= reachedBlock) {
                EXPECT_TRUE(processed) << "block " << b;
            }
        }
        EXPECT_FALSE(blocks.back().at("processed")) << "asleep again once caught up";

        // The stream status the host sent on input 0, as the report lists it:
        // holding from the first block, moving at the step, holding again
        // from the sample after it (the rest of that block holds).
        std::vector<std::string> status;
        for (const auto& block : blocks) {
            for (const auto& event : block.at("events")) {
                const std::string kind = event.at("kind");
                if (kind == "evStreamStatusA" || kind == "evStreamStatusB") {
                    EXPECT_EQ(event.at("pin"), 0);
                    status.push_back(kind + " " + event.at("label").get<std::string>() + " @" +
                                     std::to_string(event.at("sample").get<int64_t>()));
                }
            }
        }
        EXPECT_EQ(status, (std::vector<std::string>{
                              "evStreamStatusB statusB 0=0 @0",
                              "evStreamStatusA statusA 0=1 @" + std::to_string(stepAt),
                              "evStreamStatusA statusA 0=0 @" + std::to_string(stepAt + 1)}));

        EXPECT_TRUE(sameBits(glideOnTestHost(rate, run.input, glideSeconds, blockSize), run.output))
            << "test host";
        EXPECT_TRUE(sameBits(glideUnderLilv(rate, run.input, glideSeconds, blockSize), run.output))
            << "LV2 under lilv";
    }
}

} // namespace

// mphost run with sound files against the built library: the samples in the
// written files against the block report, the summary that replaces the
// table, clipping to integers, and the inputs it must refuse without leaving
// a file behind.
#include "RunMphost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixture giving each test its own empty temporary folder, named by process id and test name so
// that tests of this binary never share one. The tests pass file() paths to mphost and check what
// it wrote, or that it wrote nothing, with contents().
class RunFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("mphost-runfiles-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing the folder first clears anything left by an earlier run that stopped before
        // TearDown, so contents() starts from an empty folder.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    // Names are sorted so that comparisons don't depend on the directory's iteration order. The
    // failure tests use this to prove that no file, partial or complete, was left behind.
    std::vector<std::string> contents() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

// What libsndfile reports when it opens a file, with every frame read as floats; samples has
// frames × channels entries.
struct Sound {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

// A file that cannot be opened is a non-fatal failure. It gives back an empty Sound, so the
// callers' size assertions fail instead of reading past the end. sf_readf_float scales integer PCM
// into -1..1, so a 16-bit sample s reads back as s / 32768.
Sound readSound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file != nullptr) {
        // frames × channels is computed in sf_count_t before the cast. A mono file of 1536 frames
        // gives 1536 floats.
        sound.samples.resize(static_cast<size_t>(sound.info.frames * sound.info.channels));
        sf_readf_float(file, sound.samples.data(), sound.info.frames);
        sf_close(file);
    }
    return sound;
}

// Changes mid-block, while asleep and to values outside -1..1 (100 s is
// 1.25) and outside the logarithm's domain (0 s is -inf).
const std::vector<std::string> changes = {"--block-size", "128",    "--sample-rate", "44100",
                                          "--blocks",     "12",     "--set",         "1@0",
                                          "--set",        "10@200", "--set",         "100@700",
                                          "--set",        "0@1300", "--set",         "0.05@1500"};

// The run command: the library, then the shared changes, then the test's own options.
std::vector<std::string> runWith(std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"run", QUORVALE_LIBRARY};
    arguments.insert(arguments.end(), changes.begin(), changes.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// The JSON report gives each block's output as runs of (count, bits). Expanding them gives one bit
// string per sample, 12 × 128 = 1536. A file given without a pin and one given for pin 1, one WAV
// and one AIFF, must each hold exactly those bits in 32-bit float. That proves the float format
// stores every sample unrounded, -inf included.
TEST_F(RunFiles, FloatOutputHoldsTheReportedBits) {
    const MphostResult result = runMphost(runWith(
        {"--format", "json", "--output", file("all.wav"), "--output", "1=" + file("pin.aiff")}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const json report = json::parse(result.out);

    std::vector<std::string> reported;
    for (const auto& block : report["blocks"]) {
        for (const auto& run : block["outputs"][0]["runs"]) {
            for (int i = 0; i < run["count"].get<int>(); ++i) {
                reported.push_back(run["bits"].get<std::string>());
            }
        }
    }
    ASSERT_EQ(reported.size(), 12u * 128);
    for (const std::string name : {"all.wav", "pin.aiff"}) {
        SCOPED_TRACE(name);
        const Sound sound = readSound(file(name));
        EXPECT_EQ(sound.info.channels, 1);
        EXPECT_EQ(sound.info.samplerate, 44100);
        EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        ASSERT_EQ(sound.samples.size(), reported.size());
        for (size_t i = 0; i < reported.size(); ++i) {
            // The bits are formatted the way the report writes them: "0x" and eight uppercase hex
            // digits. For example, 0.75f gives "0x3F400000", so the strings compare directly.
            char bits[16];
            std::snprintf(bits, sizeof bits, "0x%08X",
                          static_cast<unsigned>(std::bit_cast<uint32_t>(sound.samples[i])));
            ASSERT_EQ(bits, reported[i]) << "sample " << i;
        }
    }
    // Only the two requested files exist: no temporary or extra file is left beside them.
    EXPECT_EQ(contents(), (std::vector<std::string>{"all.wav", "pin.aiff"}));
}

// With --output and the default format, stdout carries a summary in place of the per-block table,
// so "host calls", which the table prints, must be absent.
TEST_F(RunFiles, SummaryReplacesTheBlockTable) {
    const MphostResult result = runMphost(runWith({"--output", file("out.wav")}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress line without a terminal";
    EXPECT_EQ(result.out.find("host calls"), std::string::npos) << result.out;
    // -inf from sample 1300 on, until 0.05 s at 1500.
    EXPECT_NE(result.out.find("block size 128, sample rate 44100 Hz, 12 blocks (1536 samples"),
              std::string::npos)
        << result.out;
    // The output is -inf for 200 samples, so both peak and RMS are infinite. The 12 blocks split
    // into 7 processed and 5 asleep.
    EXPECT_NE(result.out.find("output pin 1 \"Volts (Varrow)\" to " + file("out.wav") +
                              ": peak inf (inf dBFS), RMS inf (inf dBFS), 12 blocks: 7 processed, "
                              "5 asleep\n"),
              std::string::npos)
        << result.out;
}

// Clipped samples: 600 at 1.25 (samples 700 to 1300) and 200 at -inf (samples 1300 to 1500), 800
// in all, reported in a single warning line. Reading back, 0.75 is exact in int16 (24576 / 32768).
// 1.25 clips to 32767, which reads as 32767 / 32768. -inf clips to -32768, which reads as -1.
TEST_F(RunFiles, IntegerOutputClipsAndSaysSoOnce) {
    // 1.25 from sample 700 to 1300, -inf from 1300 to 1500: both clip.
    const MphostResult result = runMphost(
        runWith({"--output", file("out.wav"), "--output-format", "int16", "--format", "csv"}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "mphost: warning: '" + file("out.wav") +
                              "': 800 samples outside -1..1 (or NaN) clipped to fit int16\n");
    const Sound sound = readSound(file("out.wav"));
    EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    ASSERT_EQ(sound.samples.size(), 12u * 128);
    EXPECT_EQ(sound.samples[0], 0.75f);
    EXPECT_EQ(sound.samples[700], 32767.0f / 32768);
    EXPECT_EQ(sound.samples[1300], -1.0f);
}

// A failing case for both the output and the input suites. The arguments follow the library.
// message must appear as a substring of stderr.
struct BadOutput {
    std::vector<std::string> arguments; // "%" stands for the test's folder
    std::string message;
};

// Lets gtest name a failing parameter by its arguments rather than by its raw bytes.
void PrintTo(const BadOutput& bad, std::ostream* out) {
    for (const auto& argument : bad.arguments) {
        *out << argument << ' ';
    }
}

// Deriving from RunFiles gives each case its own empty folder, so contents() can show that nothing
// was written.
class RunBadOutput : public RunFiles, public ::testing::WithParamInterface<BadOutput> {};

// Every bad case must exit with status 1, print nothing on stdout and exactly one line on stderr,
// and leave the folder empty. This holds even when a first output file was already created before
// a later one failed.
TEST_P(RunBadOutput, FailsWithOneLineAndLeavesNoFile) {
    std::vector<std::string> arguments = {"run", QUORVALE_LIBRARY, "--set", "1@0"};
    for (std::string argument : GetParam().arguments) {
        // Only the first '%' is replaced. Each argument in these cases holds at most one.
        if (const size_t at = argument.find('%'); at != std::string::npos) {
            argument.replace(at, 1, folder_.string());
        }
        arguments.push_back(argument);
    }
    const MphostResult result = runMphost(arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(contents(), std::vector<std::string>{});
}

// "1=%/./out.wav" names the same file as "%/out.wav" through another spelling, and it must still
// be caught as given twice. "0=" and "Time (Floats)=" pick the same pin by number and by name. The
// last case must fail before any file is opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunBadOutput,
    ::testing::Values(BadOutput{{"--output", "%/missing/out.wav"}, "/missing' does not exist"},
                      // The first file is created before the second fails: it must go too.
                      BadOutput{{"--output", "%/first.wav", "--output", "1=%/missing/out.wav"},
                                "/missing' does not exist"},
                      BadOutput{{"--output", "0=%/out.wav"},
                                "pin 0 \"Time (Floats)\" is not an audio output"},
                      BadOutput{{"--output", "Time (Floats)=%/out.wav"}, "is not an audio output"},
                      BadOutput{{"--output", "7=%/out.wav"}, "has no pin '7'"},
                      BadOutput{{"--output", "=%/out.wav"}, "no pin before '='"},
                      BadOutput{{"--output", "1="}, "no file"},
                      BadOutput{{"--output", "%/out.mp3"}, "cannot tell the format of"},
                      BadOutput{{"--output", "%/out.flac", "--output-format", "float"},
                                "FLAC cannot hold float samples"},
                      BadOutput{{"--output", "%/out.wav", "--output", "1=%/./out.wav"}, "twice"},
                      BadOutput{{"--output", "%/out.wav", "--plot", "%/missing/plot.svg"},
                                "/missing' does not exist"},
                      // A bad run fails before anything is written.
                      BadOutput{{"--output", "%/out.wav", "--blocks", "2", "--set", "1@9999"},
                                "lies past the end of the run"}));

} // namespace

namespace {

// Writes a 16-bit WAV file of the interleaved samples.
void writeShorts(const std::string& path, int rate, int channels,
                 const std::vector<short>& samples) {
    // info starts zeroed, so only the channels, rate and format need setting for writing.
    // ASSERT_NE returns from this void function when the file cannot be created.
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // libsndfile counts frames, not samples. For example, writeStereo's 1000 frames are 2000
    // shorts, and 2000 / 2 = 1000.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
    sf_close(file);
}

// Writes a two-channel 16-bit file: channel 1 counts up, channel 2 down.
void writeStereo(const std::string& path, int rate, int frames) {
    // Frame i holds 7i on channel 1 and -5i on channel 2. At 1000 frames the largest magnitudes,
    // 6993 and -4995, still fit a short.
    std::vector<short> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(static_cast<short>(i * 7));
        samples.push_back(static_cast<short>(-i * 5));
    }
    writeShorts(path, rate, 2, samples);
}

// No --blocks or --sample-rate is given, so the run takes its rate and length from the file: 1000
// frames need 8 blocks of 128 (1024 samples). Only 1000 are written. Channel 2 feeds the signal,
// so out[i] = 0.5 × (-5i) / 32768; for example, i = 2 gives -10 / 65536.
TEST_F(RunFiles, InputFileFeedsItsChannelAtItsRateAndLength) {
    // 1000 frames at 22050 Hz: 8 blocks of 128, the output cut to 1000 frames.
    writeStereo(file("in.wav"), 22050, 1000);
    const MphostResult result =
        runMphost({"run", GAIN_LIBRARY, "--set", "0=0.5@0", "--input", "1=" + file("in.wav") + ":2",
                   "--output", file("out.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("sample rate 22050 Hz, 8 blocks (1000 samples"), std::string::npos)
        << result.out;
    const Sound out = readSound(file("out.wav"));
    EXPECT_EQ(out.info.samplerate, 22050);
    ASSERT_EQ(out.samples.size(), 1000u);
    for (size_t i = 0; i < out.samples.size(); ++i) {
        ASSERT_EQ(out.samples[i], 0.5f * static_cast<float>(-static_cast<int>(i) * 5) / 32768) << i;
    }
}

// A run as long as its input file ends inside its last block: the summary's
// levels are those of the run's samples, not of that whole last block.
TEST_F(RunFiles, SummaryLevelsCoverTheRunNotTheRestOfItsLastBlock) {
    // 16384 / 32768 = 0.5 on every sample. If the 24 samples of the last block beyond the file
    // counted, the RMS would be 0.5 × √(1000/1024), about 0.494. Here it must be 0.5, which is
    // 20·log10(0.5), -6.02 dBFS.
    writeShorts(file("half.wav"), 48000, 1, std::vector<short>(1000, 16384)); // 0.5
    const MphostResult result = runMphost({"run", GAIN_LIBRARY, "--set", "0=1@0", "--input",
                                           file("half.wav"), "--output", file("out.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("8 blocks (1000 samples"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(": peak 0.5 (-6.02 dBFS), RMS 0.5 (-6.02 dBFS), 8 blocks"),
              std::string::npos)
        << result.out;
}

// --blocks 2 makes the run 256 samples, longer than the 100-frame file. Channel 1 with gain 1
// gives 7i / 32768 up to sample 99 (693 / 32768), and every sample after the file ends must be
// exactly 0.
TEST_F(RunFiles, InputPastItsEndIsSilence) {
    writeStereo(file("in.wav"), 48000, 100);
    const MphostResult result =
        runMphost({"run", GAIN_LIBRARY, "--set", "0=1@0", "--blocks", "2", "--input",
                   file("in.wav") + ":1", "--output", file("out.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    const Sound out = readSound(file("out.wav"));
    ASSERT_EQ(out.samples.size(), 256u);
    EXPECT_EQ(out.samples[99], 99.0f * 7 / 32768);
    for (size_t i = 100; i < 256; ++i) {
        ASSERT_EQ(out.samples[i], 0.0f) << i;
    }
}

// Reuses BadOutput and the fixture. Here the expected message may also contain '%', for cases
// whose message quotes the argument.
class RunBadInputFile : public RunFiles, public ::testing::WithParamInterface<BadOutput> {};

TEST_P(RunBadInputFile, FailsWithOneLine) {
    // Files the cases refer to: two stereo files of 10 frames at different rates, and a text file
    // with a .wav name.
    writeStereo(file("a.wav"), 44100, 10);
    writeStereo(file("b.wav"), 48000, 10);
    std::ofstream(file("text.wav")) << "not a sound file";
    std::vector<std::string> arguments = {"run", GAIN_LIBRARY};
    for (std::string argument : GetParam().arguments) {
        if (const size_t at = argument.find('%'); at != std::string::npos) {
            argument.replace(at, 1, folder_.string());
        }
        arguments.push_back(argument);
    }
    const MphostResult result = runMphost(arguments);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    std::string message = GetParam().message;
    // Replacing '%' in the message too lets a case expect the argument quoted back in full, such
    // as "--input '1=%/a.wav:0'".
    if (const size_t at = message.find('%'); at != std::string::npos) {
        message.replace(at, 1, folder_.string());
    }
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// With the folder in front, the text before the '=' is not taken as a pin, so the whole argument
// is the file and its channel. The report shows that pin 1 got it, and the source repeats the path
// as given, "./" included.
TEST_F(RunFiles, AnInputFileNameWithAnEqualsSignNeedsAFolderInFront) {
    writeStereo(file("a=b.wav"), 48000, 10);
    const MphostResult result =
        runMphost({"run", GAIN_LIBRARY, "--set", "0=1@0", "--input",
                   (folder_ / "." / "a=b.wav").string() + ":1", "--format", "json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(json::parse(result.out)["inputs"][0]["pin"], 1);
    // The report names the file and channel that fed the pin.
    EXPECT_EQ(json::parse(result.out)["inputs"][0]["source"],
              (folder_ / "." / "a=b.wav").string() + ":1");
}

// a.wav is at 44100 Hz, so "--sample-rate 48000" and "44100.5" both differ from the file and are
// refused rather than resampled. "1x" is no channel number, so the whole text is taken as a file
// name. The last case sends an output file to pin 1, which is the gain's audio input.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunBadInputFile,
    ::testing::Values(
        BadOutput{{"--input", "%/missing.wav"}, "missing.wav' does not exist"},
        BadOutput{{"--input", "%/text.wav"}, "as a sound file"},
        BadOutput{{"--input", "%/a.wav"}, "has 2 channels; choose one with FILE:CHANNEL"},
        BadOutput{{"--input", "%/a.wav:3"}, "has no channel 3 (it has 2, counted from 1)"},
        // Not a channel: the whole text is the file's name.
        BadOutput{{"--input", "%/a.wav:1x"}, "a.wav:1x' does not exist"},
        BadOutput{{"--input", "1=%/a.wav:0"}, "--input '1=%/a.wav:0': channels are counted from 1"},
        BadOutput{{"--input", "0=%/a.wav:1"}, "is not an audio input"},
        BadOutput{{"--input", "%/a.wav:1", "--sample-rate", "48000"},
                  "not the --sample-rate of 48000 Hz; mphost does not resample"},
        BadOutput{{"--input", "%/a.wav:1", "--sample-rate", "44100.5"},
                  "is at 44100 Hz, not the --sample-rate of 44100.5 Hz"},
        BadOutput{{"--input", "1=%/a.wav:1", "--input", "1=%/b.wav:1"}, "already takes"},
        BadOutput{{"--input", "%/a.wav:1", "--output", "1=%/out.wav"}, "is not an audio output"}));

} // namespace

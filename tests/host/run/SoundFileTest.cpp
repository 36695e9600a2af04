// Sound files as mphost run reads and writes them. Test files are made here
// with libsndfile directly, so the reader is checked against files it did
// not write.
#include "SoundFile.h"
#include "HostError.h"
#include "InputFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mphost::HostError;
using mphost::SampleFormat;
using mphost::SoundFileReader;
using mphost::SoundFileWriter;

// A scratch folder of its own per test, removed afterwards.
class SoundFiles : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name so that separate runs and separate
    // tests never share a folder; anything already at that path is removed before it is made
    // again.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("mphost-soundfile-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // Removes the folder with every file a test left in it, committed or not.
    void TearDown() override { fs::remove_all(folder_); }

    // Only joins the name onto the folder; nothing is created on disk.
    fs::path file(const std::string& name) const { return folder_ / name; }

    // Returns bare file names, not full paths, so tests compare against names like "kept.wav";
    // directory order is unspecified, so the tests only count entries or compare a single one.
    std::vector<fs::path> contents() const {
        std::vector<fs::path> paths;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            paths.push_back(entry.path().filename());
        }
        return paths;
    }

    fs::path folder_;
};

// Writes interleaved integer samples (full scale 2^31) through libsndfile.
void writeInts(const fs::path& path, int format, int channels, int rate,
               const std::vector<int>& samples) {
    // Zeroed first, since libsndfile reads channels, rate and format from it when opening for
    // writing.
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Float files take the integers scaled to -1..1 too.
    sf_command(file, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    // libsndfile counts items, not frames, so the whole interleaved vector must be written.
    EXPECT_EQ(sf_write_int(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// Reads the whole file through libsndfile's float conversion, independently of the reader under
// test; on an open failure it records the failure and returns an empty vector.
std::vector<float> readFloats(const fs::path& path, SF_INFO& info) {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    // frames times channels, because the samples come back interleaved.
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_read_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return samples;
}

struct ReadCase {
    std::string name;
    int format;
    int bits; // integer resolution; 0 for float
};

// Each case writes the same stereo integer samples in another container and resolution, then reads
// them back through SoundFileReader.
TEST_F(SoundFiles, ReadsEachFormatScaledToFullScale) {
    // Values on the grid of every resolution: k / 2^15, with both extremes.
    const std::vector<int> steps = {0, 1, -1, 12345, -32768, 32767, 16384, -7};
    const std::vector<ReadCase> cases = {
        {"int16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
        {"int24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
        {"int16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
        {"int24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
        {"int16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
        {"int24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two channels: the steps, and their negation (kept below full scale).
        std::vector<int> samples;
        // Multiplying by 65536 puts a 16-bit step in the top bits of a 32-bit int; the min keeps
        // -(-32768) at 32767, since 32768 * 65536 equals 2^31 and would overflow int.
        for (int step : steps) {
            samples.push_back(step * 65536);
            samples.push_back(std::min(-step, 32767) * 65536);
        }
        // 44100 Hz rather than a common default, so the rate check below means something.
        writeInts(file(c.name), c.format, 2, 44100, samples);

        SoundFileReader reader(file(c.name));
        EXPECT_EQ(reader.channels(), 2);
        EXPECT_EQ(reader.sampleRate(), 44100.0);
        // One frame per step: 8 frames of 2 channels.
        ASSERT_EQ(reader.frames(), static_cast<int64_t>(steps.size()));
        std::vector<float> got(samples.size());
        EXPECT_EQ(reader.read(got.data(), reader.frames()), reader.frames());
        for (size_t i = 0; i < samples.size(); ++i) {
            // Exact equality holds because every value is k / 2^15, which a float holds exactly;
            // e.g. -32768 * 65536 / 2^31 = -1.0 and 16384 * 65536 / 2^31 = 0.5.
            EXPECT_EQ(got[i], static_cast<float>(samples[i]) / 2147483648.0f) << "sample " << i;
        }
    }
}

TEST_F(SoundFiles, ReadsFloatFilesBitForBitAndSilencePastTheEnd) {
    // A denormal, a huge value, negative zero and infinity would each be changed by any scaling or
    // clamping on the way in.
    const std::vector<float> samples = {0.1f,  -2.5f, std::numeric_limits<float>::denorm_min(),
                                        1e30f, -0.0f, std::numeric_limits<float>::infinity()};
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(file("f.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    sf_write_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);

    SoundFileReader reader(file("f.wav"));
    // Filled with 99 so that any slot the reader fails to set stands out.
    std::vector<float> got(4, 99.0f);
    EXPECT_EQ(reader.read(got.data(), 4), 4);
    // Only frames 4 and 5 remain; the reader returns 2 but still fills all four slots, zeroing the
    // last two.
    EXPECT_EQ(reader.read(got.data() + 0, 4), 2); // two from the file, two of silence
    const std::vector<float> tail = {samples[4], samples[5], 0.0f, 0.0f};
    for (size_t i = 0; i < tail.size(); ++i) {
        // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(tail[i])) << i;
    }
    // Past the end it returns 0 yet still overwrites the buffer with silence, as the next line
    // checks.
    EXPECT_EQ(reader.read(got.data(), 4), 0);
    EXPECT_EQ(got, std::vector<float>(4, 0.0f));
}

TEST_F(SoundFiles, RefusesWhatIsNotAudio) {
    // A text file given an audio extension, so the reader must reject it by its content.
    std::ofstream(file("text.wav")) << "this is not a sound file\n";
    // An empty sample list gives a valid WAV header with no frames.
    writeInts(file("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, {});
    // A folder carrying an audio file's name.
    fs::create_directory(file("folder.wav"));
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {file("missing.wav"), "does not exist"},
        {file("folder.wav"), "is not a file"},
        {file("text.wav"), "cannot read '" + file("text.wav").string() + "' as a sound file: "},
        {file("empty.wav"), "holds no audio"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.string());
        // The constructor must throw; reaching ADD_FAILURE means the path was opened.
        try {
            SoundFileReader reader(path);
            ADD_FAILURE() << "opened";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
            // The message must stay on one line.
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

TEST_F(SoundFiles, FloatOutputKeepsEveryBit) {
    const std::vector<float> samples = {0.75f,
                                        1.5f,
                                        -3.0f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::denorm_min(),
                                        -0.0f,
                                        0.42474252f};
    // name is a copy per iteration, built from each string literal.
    for (const std::string name : {"out.wav", "out.aiff", "out.caf", "out.w64"}) {
        SCOPED_TRACE(name);
        {
            // With no format requested the writer picks one; for these four extensions the test
            // expects Float32.
            SoundFileWriter writer(file(name), 2, 96000, std::nullopt);
            EXPECT_EQ(writer.format(), SampleFormat::Float32);
            // write takes frames: 2 frames of 2 channels use 4 samples, so the second call starts
            // at samples + 4.
            writer.write(samples.data(), 2);
            writer.write(samples.data() + 4, 2);
            writer.commit();
            // Float output clips nothing, even 1.5, -3, infinity or NaN.
            EXPECT_EQ(writer.clippedSamples(), 0);
        }
        SF_INFO info{};
        const std::vector<float> got = readFloats(file(name), info);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 96000);
        // SF_FORMAT_SUBMASK keeps only the sample encoding, dropping the container bits.
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        ASSERT_EQ(got.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            // Bits, not ==, because NaN never equals itself and -0.0 equals 0.0.
            EXPECT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(samples[i])) << i;
        }
    }
}

TEST_F(SoundFiles, IntegerOutputClipsAndCountsWhatItClips) {
    // Two in range (on the 16-bit grid), one exactly at full scale, three outside
    // or not a number.
    const std::vector<float> samples = {0.5f,  -0.25f, -1.0f,
                                        1.75f, -4.0f,  std::numeric_limits<float>::quiet_NaN()};
    // 1.75 clips to the top code, read back as 32767/32768 at 16 bits; -4 clips to -1; NaN becomes
    // 0. -1.0 is in range and is not counted, leaving three clipped.
    const std::vector<float> expected = {0.5f, -0.25f, -1.0f, 32767.0f / 32768, -1.0f, 0.0f};
    struct Case {
        std::string name;
        std::optional<SampleFormat> format;
        int subtype;
    };
    // FLAC with no format requested is expected to come out as 24-bit PCM.
    for (const Case& c : {Case{"int16.wav", SampleFormat::Int16, SF_FORMAT_PCM_16},
                          Case{"int24.flac", std::nullopt, SF_FORMAT_PCM_24},
                          Case{"int32.aiff", SampleFormat::Int32, SF_FORMAT_PCM_32}}) {
        SCOPED_TRACE(c.name);
        {
            SoundFileWriter writer(file(c.name), 1, 48000, c.format);
            writer.write(samples.data(), static_cast<int64_t>(samples.size()));
            writer.commit();
            EXPECT_EQ(writer.clippedSamples(), 3);
        }
        SF_INFO info{};
        const std::vector<float> got = readFloats(file(c.name), info);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // Full scale reads back one step below 1 at every resolution.
            EXPECT_NEAR(got[i], expected[i], 1.0 / 32768) << i;
            // At 24 and 32 bits the top code reads back nearer 1 than 32767/32768, e.g.
            // 8388607/8388608 at 24 bits, so index 3 only has the tolerance check.
            if (i != 3) {
                EXPECT_EQ(got[i], expected[i]) << i;
            }
        }
    }
}

TEST_F(SoundFiles, NothingAppearsUntilCommitAndNothingStaysWithoutIt) {
    // The temporary stream writes the old content and closes at the end of this statement.
    std::ofstream(file("kept.wav")) << "the old file";
    const float sample = 0.5f;
    {
        SoundFileWriter writer(file("kept.wav"), 1, 48000, std::nullopt);
        writer.write(&sample, 1);
        // Until the commit the old file is untouched and the new one has a
        // temporary name of its own.
        std::ifstream old(file("kept.wav"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the old file");
        // The old file plus the writer's temporary file.
        EXPECT_EQ(contents().size(), 2u);
    }
    // Dropped without a commit: the old file stays, the temporary one is gone.
    EXPECT_EQ(contents(), std::vector<fs::path>{"kept.wav"});
    std::ifstream old(file("kept.wav"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the old file");
    {
        SoundFileWriter writer(file("kept.wav"), 1, 48000, std::nullopt);
        writer.write(&sample, 1);
        // The commit puts the new file in place of kept.wav, leaving no temporary behind.
        writer.commit();
    }
    EXPECT_EQ(contents(), std::vector<fs::path>{"kept.wav"});
    // The file now holds the single frame just written, not the old text.
    EXPECT_EQ(SoundFileReader(file("kept.wav")).frames(), 1);
}

TEST_F(SoundFiles, RefusesFilesItCannotWrite) {
    fs::create_directory(file("folder.wav"));
    struct Case {
        fs::path path;
        std::optional<SampleFormat> format;
        std::string message;
    };
    // Cases cover a missing parent folder, a path that is a folder, unknown and missing
    // extensions, and sample formats FLAC cannot take.
    const std::vector<Case> cases = {
        {file("missing/out.wav"), std::nullopt,
         "the folder '" + file("missing").string() + "' does not exist"},
        {file("folder.wav"), std::nullopt, "it is a folder"},
        {file("out.mp3"), std::nullopt, "cannot tell the format of"},
        {file("out"), std::nullopt, "cannot tell the format of"},
        {file("out.flac"), SampleFormat::Float32, "FLAC cannot hold float samples"},
        {file("out.flac"), SampleFormat::Int32, "FLAC cannot hold int32 samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            SoundFileWriter writer(c.path, 1, 48000, c.format);
            ADD_FAILURE() << "created";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // No refused writer leaves a file behind; only the folder made above remains.
    EXPECT_EQ(contents(), std::vector<fs::path>{"folder.wav"});
}

// Two audio inputs fed from two files: files of different rates are refused,
// and the run's length is the longer file's, the shorter one silent past its end.
TEST_F(SoundFiles, InputFilesShareOneRateAndLastAsLongAsTheLongest) {
    mphost::ModuleDescription module;
    module.id = "Two Inputs";
    // Two float audio input pins, ids 0 and 1, each fed by one request below.
    module.pins = {{0, "A", "in", "float", "audio"}, {1, "B", "in", "float", "audio"}};
    // 2^29 / 2^31 = 0.25, a value the 16-bit files store exactly.
    const int quarter = 1 << 29; // 0.25 at full scale 2^31
    writeInts(file("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, {quarter, quarter});
    writeInts(file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000,
              {-quarter, -quarter, -quarter, -quarter, -quarter});
    writeInts(file("other.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, {quarter});
    // A request holds its text form "pin=file", the pin, the path and no chosen channel.
    const auto request = [&](const std::string& pin, const std::string& name) {
        return mphost::InputFileRequest{pin + "=" + name, pin, file(name), std::nullopt};
    };

    // The longer file sets the length whichever comes first.
    EXPECT_EQ(
        mphost::InputFiles(module, {request("1", "long.wav"), request("0", "short.wav")}).frames(),
        5);
    mphost::InputFiles files(module, {request("0", "short.wav"), request("1", "long.wav")});
    EXPECT_EQ(files.sampleRate(), 48000.0);
    EXPECT_EQ(files.frames(), 5);
    // Reads 4 of the 5 frames; short.wav holds only 2, so input 0 gets two samples and then two of
    // silence.
    files.read(4);
    std::vector<float> a(4);
    std::vector<float> b(4);
    files.copy(0, a.data());
    files.copy(1, b.data());
    EXPECT_EQ(a, (std::vector<float>{0.25f, 0.25f, 0.0f, 0.0f}));
    EXPECT_EQ(b, std::vector<float>(4, -0.25f));

    try {
        // The rates differ, so construction must throw; the message names the first rate, then the
        // other file and its rate.
        mphost::InputFiles mixed(module, {request("0", "short.wav"), request("1", "other.wav")});
        ADD_FAILURE() << "files of 48000 Hz and 44100 Hz accepted";
    } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("at 48000 Hz but '" + file("other.wav").string() +
                            "' at 44100 Hz; mphost does not resample"),
                  std::string::npos)
            << error.what();
    }
}

} // namespace

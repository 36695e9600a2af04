// Sound files for `mphost run`: a reader that hands out a file's samples as
// floats block by block, and a writer that never leaves a half-written file:
// it writes to a temporary file in the target's folder and gives it its name
// only when committed.
//
// Single-threaded; every failure throws HostError with a message that names
// the file. The reader and writer are platform parts: libsndfile on Linux
// (SoundFile.cpp, the containers it knows), the multimedia file functions of
// winmm on Windows (SoundFileWin32.cpp, WAV only).
#pragma once

#include "SampleFormat.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mphost {

class SoundFileReader {
public:
    // Opens the file for reading. Throws HostError when the file is missing,
    // cannot be read, is not a sound file this build reads (on Windows: a WAV
    // file of 8/16/24/32-bit integer or 32/64-bit float samples, plain or
    // extensible), or holds no audio (no channels or no frames).
    explicit SoundFileReader(const std::filesystem::path& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int32_t channels() const { return channels_; }
    double sampleRate() const { return sampleRate_; }
    int64_t frames() const { return frames_; }
    // The container and encoding, e.g. "WAV, 24-bit integer".
    const std::string& formatText() const { return formatText_; }

    // Reads the next `count` frames, interleaved, into `samples` (room for
    // count x channels() floats). Integer formats arrive scaled to -1..1.
    // Past the end of the file the frames are silence; the return value is
    // the number of frames that came from the file. Throws HostError on a
    // read error.
    int64_t read(float* samples, int64_t count);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::filesystem::path path_;
    int32_t channels_ = 0;
    double sampleRate_ = 0;
    int64_t frames_ = 0;
    std::string formatText_;
};

class SoundFileWriter {
public:
    // Creates a temporary file next to `path` for `channels` channels at the
    // sample rate. The container follows the extension (Linux: .wav, .w64,
    // .aif, .aiff, .caf, .au, .flac; Windows: .wav); the samples are
    // `format`, by default 32-bit float, or 24-bit integer for FLAC, which
    // holds integers only. Throws HostError for an unknown extension, a
    // format the container cannot hold, a missing folder or a folder that
    // cannot be written.
    SoundFileWriter(const std::filesystem::path& path, int32_t channels, double sampleRate,
                    std::optional<SampleFormat> format);
    // Without commit(), removes the temporary file: nothing is left behind.
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    const std::filesystem::path& path() const { return path_; }
    SampleFormat format() const { return format_; }

    // Appends `count` interleaved frames. Float formats store the samples
    // bit for bit; integer formats store -1..1 at full scale, clip samples
    // outside it and store NaN as 0 (clippedSamples counts both). Throws
    // HostError on a write error (on Windows also for a file that would grow
    // past 2 GiB).
    void write(const float* samples, int64_t count);

    // Finishes the file and renames it to its name, replacing a file there.
    void commit();

    // Samples that an integer format could not hold and were clipped.
    int64_t clippedSamples() const { return clipped_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    int32_t channels_ = 0;
    SampleFormat format_ = SampleFormat::Float32;
    int64_t clipped_ = 0;
};

} // namespace mphost

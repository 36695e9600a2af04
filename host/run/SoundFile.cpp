// Sound files through libsndfile.
#include "SoundFile.h"

#include "FileArguments.h"
#include "HostError.h"
#include "RegularFile.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mphost {

namespace {

// Files are read and written in stretches of this many frames, not block by
// block, to keep the number of system calls down.
constexpr int64_t chunkFrames = 16384;

// Asks libsndfile to describe a major or subtype format without an open file. When it cannot, the
// text carries the bare number instead, so a message can still name the format.
std::string formatName(int command, int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr) {
        return "format 0x" + std::to_string(format);
    }
    return info.name;
}

// One extension the writer accepts, the libsndfile major format it selects, and the container name
// used in error messages.
struct Container {
    std::string_view extension;
    int major;
    std::string_view name;
};

constexpr std::array<Container, 9> containers{{
    {".wav", SF_FORMAT_WAV, "WAV"},
    {".w64", SF_FORMAT_W64, "Wave64"},
    {".rf64", SF_FORMAT_RF64, "RF64"},
    {".aif", SF_FORMAT_AIFF, "AIFF"},
    {".aiff", SF_FORMAT_AIFF, "AIFF"},
    {".aifc", SF_FORMAT_AIFF, "AIFF"},
    {".caf", SF_FORMAT_CAF, "CAF"},
    {".au", SF_FORMAT_AU, "AU"},
    {".flac", SF_FORMAT_FLAC, "FLAC"},
}};

// The extension is lower-cased first, so "take.WAV" matches ".wav". An unknown or missing
// extension throws a message listing every extension in table order.
const Container& containerFor(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& container : containers) {
        if (container.extension == extension) {
            return container;
        }
    }
    std::string known;
    for (const auto& container : containers) {
        if (!known.empty()) {
            known += ' ';
        }
        known += container.extension;
    }
    throw HostError("cannot tell the format of " + quoted(path) +
                    " from its extension; use one of " + known);
}

int subtypeOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::Float32:
        return SF_FORMAT_FLOAT;
    case SampleFormat::Int16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::Int24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::Int32:
        return SF_FORMAT_PCM_32;
    }
    // Reached only for a value outside the enum.
    return SF_FORMAT_FLOAT;
}

// The permissions a newly created file gets from the process's umask.
mode_t newFileMode() {
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 the result is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

// Read-ahead state for the reader. buffer holds up to chunkFrames interleaved frames, and
// position..available is the part not yet handed out.
struct SoundFileReader::Handle {
    SNDFILE* file = nullptr;
    std::vector<float> buffer; // frames read ahead, interleaved
    int64_t position = 0;      // the next frame of buffer to hand out
    int64_t available = 0;     // frames in buffer
    ~Handle() {
        if (file != nullptr) {
            sf_close(file);
        }
    }
};

SoundFileReader::SoundFileReader(const std::filesystem::path& path)
    : handle_(std::make_unique<Handle>()), path_(path) {
    // Refuses a missing path or one that is not a regular file before libsndfile sees it.
    requireRegularFile(path);
    SF_INFO info{};
    handle_->file = sf_open(path.c_str(), SFM_READ, &info);
    if (handle_->file == nullptr) {
        throw HostError("cannot read " + quoted(path) +
                        " as a sound file: " + sf_strerror(nullptr));
    }
    // A file with no channels, no frames or no rate is refused here, so read() and the callers can
    // divide by the channel count and rate.
    if (info.channels < 1 || info.frames < 1 || info.samplerate < 1) {
        throw HostError(quoted(path) + " holds no audio");
    }
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    frames_ = info.frames;
    // The major and subtype bits are split with libsndfile's masks and named separately, giving
    // "container, encoding".
    formatText_ = formatName(SFC_GET_FORMAT_MAJOR, info.format & SF_FORMAT_TYPEMASK) + ", " +
                  formatName(SFC_GET_FORMAT_SUBTYPE, info.format & SF_FORMAT_SUBMASK);
}

SoundFileReader::~SoundFileReader() = default;

// Hands out frames from buffer and refills it whenever position reaches available. For example,
// with count 128 and 100 frames left, it copies 100, the refill returns 0, the last 28 frames are
// filled with silence, and 100 is returned. A refill of 0 is an error only when sf_error says so;
// otherwise it is the end of the file.
int64_t SoundFileReader::read(float* samples, int64_t count) {
    Handle& h = *handle_;
    const auto channels = static_cast<size_t>(channels_);
    int64_t done = 0;
    while (done < count) {
        if (h.position == h.available) {
            // Sized for a full chunk of every channel; after the first refill this resize does not
            // change the size.
            h.buffer.resize(static_cast<size_t>(chunkFrames) * channels);
            h.available = sf_readf_float(h.file, h.buffer.data(), chunkFrames);
            h.position = 0;
            if (h.available == 0) {
                if (sf_error(h.file) != SF_ERR_NO_ERROR) {
                    throw HostError("error reading " + quoted(path_) + ": " + sf_strerror(h.file));
                }
                std::fill(samples + done * channels_, samples + count * channels_, 0.0f);
                return done;
            }
        }
        // Offsets are in frames and multiplied by the channel count to reach the interleaved
        // floats.
        const int64_t take = std::min(count - done, h.available - h.position);
        std::copy_n(h.buffer.data() + h.position * channels_, take * channels_,
                    samples + done * channels_);
        h.position += take;
        done += take;
    }
    return done;
}

// Write state: samples gather in pending and go to the file in chunks of chunkFrames frames, or at
// commit().
struct SoundFileWriter::Handle {
    SNDFILE* file = nullptr;
    std::vector<float> pending; // frames not written yet, interleaved, clipped for integers

    // Writes the pending frames; false on a write error.
    bool flush(int32_t channels) {
        // pending always holds whole frames, because write() appends count × channels floats.
        const auto frames = static_cast<sf_count_t>(pending.size()) / channels;
        const bool written = sf_writef_float(file, pending.data(), frames) == frames;
        pending.clear();
        return written;
    }
    ~Handle() {
        if (file != nullptr) {
            sf_close(file);
        }
    }
};

// Everything is checked before any file is created, so a refused call leaves nothing on disk.
SoundFileWriter::SoundFileWriter(const std::filesystem::path& path, int32_t channels,
                                 double sampleRate, std::optional<SampleFormat> format)
    : handle_(std::make_unique<Handle>()), path_(path), channels_(channels) {
    const Container& container = containerFor(path);
    // With no format asked for, FLAC gets Int24 and every other container Float32.
    format_ = format.value_or(container.major == SF_FORMAT_FLAC ? SampleFormat::Int24
                                                                : SampleFormat::Float32);
    SF_INFO info{};
    info.channels = channels;
    // The rate is rounded to libsndfile's integer field and must round-trip exactly: 44100.0
    // passes, 44100.5 is refused.
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.format = container.major | subtypeOf(format_);
    if (channels < 1 || info.samplerate < 1 || static_cast<double>(info.samplerate) != sampleRate) {
        throw HostError("cannot write " + quoted(path) + ": " + std::to_string(channels) +
                        " channels at " + std::to_string(sampleRate) +
                        " Hz cannot be stored in a sound file");
    }
    // libsndfile decides whether the container can hold the subtype, for example FLAC with float
    // samples.
    if (sf_format_check(&info) == 0) {
        throw HostError(std::string(container.name) + " cannot hold " + sampleFormatName(format_) +
                        " samples (" + quoted(path) + ")");
    }

    // A bare file name means the current folder, which is where the temporary file must go for the
    // final rename.
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw HostError("cannot write " + quoted(path) + ": the folder " + quoted(folder) +
                        " does not exist");
    }
    if (std::filesystem::is_directory(path, error)) {
        throw HostError("cannot write " + quoted(path) + ": it is a folder");
    }
    // The temporary name is ".NAME.XXXXXX" beside the target; mkstemp replaces the X's and creates
    // the file exclusively.
    std::string hidden(1, '.');
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        throw HostError("cannot write " + quoted(path) + ": " + std::strerror(errno));
    }
    temporary_ = pattern;
    // mkstemp creates the file readable and writable by the owner only. This gives it the mode an
    // ordinary new file would get under the process's umask.
    fchmod(descriptor, newFileMode());
    // SF_TRUE makes sf_close close the descriptor. When the open fails, the descriptor is closed
    // here instead and the temporary file removed.
    handle_->file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (handle_->file == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        close(descriptor);
        std::filesystem::remove(temporary_, error);
        throw HostError("cannot write " + quoted(path) + ": " + reason);
    }
    // Integer formats: full scale is 2^(bits-1) both ways, so that a file
    // read back gives the same values.
    sf_command(handle_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// file is still set only when commit() has not run or did not reach its close. The temporary file
// is then removed, so only a committed file keeps its name.
SoundFileWriter::~SoundFileWriter() {
    if (handle_->file != nullptr) {
        sf_close(handle_->file);
        handle_->file = nullptr;
        std::error_code error;
        std::filesystem::remove(temporary_, error);
    }
}

// Appends the frames to pending. For integer formats it clips only the newly added part, from
// start, counting each replaced sample in clipped_.
void SoundFileWriter::write(const float* samples, int64_t count) {
    std::vector<float>& pending = handle_->pending;
    const size_t start = pending.size();
    pending.insert(pending.end(), samples, samples + count * channels_);
    if (isInteger(format_)) {
        for (size_t i = start; i < pending.size(); ++i) {
            float& sample = pending[i];
            if (std::isnan(sample)) {
                sample = 0.0f;
                ++clipped_;
            } else if (sample > 1.0f || sample < -1.0f) {
                sample = std::clamp(sample, -1.0f, 1.0f);
                ++clipped_;
            }
        }
    }
    // Flushes once a chunk has gathered; for example, 2 channels with 128-frame blocks flush every
    // 128 blocks (16384 frames, 32768 floats).
    if (pending.size() >= static_cast<size_t>(chunkFrames * channels_) &&
        !handle_->flush(channels_)) {
        throw HostError("error writing " + quoted(path_) + ": " + sf_strerror(handle_->file));
    }
}

// Writes the last pending frames, then reads the file's error state before closing, since sf_error
// needs the open file. It checks that and the result of sf_close, and setting file to null keeps
// the destructor from closing again. Any failure removes the temporary file and throws; otherwise
// the rename puts the file in place.
void SoundFileWriter::commit() {
    handle_->flush(channels_);
    const int pending = sf_error(handle_->file);
    const int closed = sf_close(handle_->file);
    handle_->file = nullptr;
    std::error_code error;
    if (pending != SF_ERR_NO_ERROR || closed != 0) {
        std::filesystem::remove(temporary_, error);
        throw HostError("error writing " + quoted(path_) + ": " +
                        sf_error_number(pending != SF_ERR_NO_ERROR ? pending : closed));
    }
    // The rename is within one folder and replaces an existing file of that name.
    std::filesystem::rename(temporary_, path_, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        throw HostError("cannot write " + quoted(path_) + ": " + error.message());
    }
}

} // namespace mphost

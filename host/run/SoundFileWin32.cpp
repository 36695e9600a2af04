// Sound files through the Windows multimedia file functions of winmm (mmio),
// which find, create and close the chunks of a RIFF file: WAV in and out, the
// one container this build handles. The file itself is opened here by its
// UTF-16 name and handed to mmio (MmioFileWin32.h).
#include "SoundFile.h"

#include "FileArguments.h"
#include "HostError.h"
#include "MmioFileWin32.h"
#include "RegularFile.h"
#include "TextConversion.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <random>
#include <vector>

namespace mphost {

namespace {

// Files are read and written in stretches of about this many bytes, not
// block by block, to keep the number of system calls down.
constexpr int64_t chunkBytes = 1 << 20;

// The size limit of the RIFF access layer, applied to both reading and writing.
constexpr int64_t largestFile = MmioFile::largestFile;

// Included in every refusal that comes from this build handling WAV only.
const char* const onlyWav = "WAV is the one format this build of mphost reads and writes";

// What mmio reports of a failed read or write is no more than that it failed.
const char* const readFailed = "the file cannot be read";
// mmio gives no reason for a failed write, so the message offers the likeliest one.
const char* const writeFailed = "the file cannot be written (is the disk full?)";

// Fetches the system's text for an error code and trims trailing newlines, spaces and a final
// period so it can sit inside a sentence. A text such as "Some reason.\r\n" becomes "Some reason
// (error N)", and a code without text gives just "error N".
std::string systemReason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string reason;
    if (length > 0 && text != nullptr) {
        reason.assign(text, text + length);
        while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' ||
                                   reason.back() == u' ' || reason.back() == u'.')) {
            reason.pop_back();
        }
    }
    LocalFree(text);
    if (reason.empty()) {
        return "error " + std::to_string(code);
    }
    return utf16ToUtf8(reason) + " (error " + std::to_string(code) + ")";
}

// How the samples of a file are encoded.
struct Encoding {
    // isFloat false with bytes 3 means 24-bit integer; a default Encoding (bytes 0) is what
    // encodingOf returns for a refused file.
    bool isFloat = false;
    int bytes = 0; // per sample
};

// bytes 3 and isFloat false give "24-bit integer".
std::string encodingText(Encoding encoding) {
    return std::to_string(encoding.bytes * 8) + (encoding.isFloat ? "-bit float" : "-bit integer");
}

// The encoding the format chunk describes, or a reason why it is none this
// reader decodes.
Encoding encodingOf(const WAVEFORMATEXTENSIBLE& format, DWORD formatSize, std::string& problem) {
    // Returns an Encoding and leaves problem empty for a format this reader decodes. Otherwise it
    // sets problem and returns a default Encoding, so callers test problem, not the result.
    const WAVEFORMATEX& basic = format.Format;
    WORD tag = basic.wFormatTag;
    // An extensible header names its encoding in SubFormat. PCM and IEEE float are turned back
    // into plain tags, so one set of checks below serves both header kinds.
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        static const GUID pcm = {STATIC_KSDATAFORMAT_SUBTYPE_PCM};
        static const GUID ieeeFloat = {STATIC_KSDATAFORMAT_SUBTYPE_IEEE_FLOAT};
        // formatSize is the chunk's own length, so a chunk too short for SubFormat is refused
        // before the GUID, which would be zero-filled, is compared.
        if (formatSize < sizeof(WAVEFORMATEXTENSIBLE) || basic.cbSize < 22) {
            problem = "its extensible format chunk is cut short";
            return {};
        }
        if (IsEqualGUID(format.SubFormat, pcm)) {
            tag = WAVE_FORMAT_PCM;
        } else if (IsEqualGUID(format.SubFormat, ieeeFloat)) {
            tag = WAVE_FORMAT_IEEE_FLOAT;
        } else {
            problem = "its samples are in a compressed or unknown encoding";
            return {};
        }
    }
    const int bits = basic.wBitsPerSample;
    Encoding encoding;
    // Only 8/16/24/32-bit integers and 32/64-bit floats get an Encoding, and each bit count is a
    // multiple of 8, so bytes is exact.
    if (tag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        encoding = {false, bits / 8};
    } else if (tag == WAVE_FORMAT_IEEE_FLOAT && (bits == 32 || bits == 64)) {
        encoding = {true, bits / 8};
    } else if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) {
        problem = "it holds " + std::to_string(bits) +
                  (tag == WAVE_FORMAT_PCM ? "-bit integer" : "-bit float") + " samples";
        return {};
    } else {
        problem = "its samples are in a compressed or unknown encoding (format tag " +
                  std::to_string(tag) + ")";
        return {};
    }
    if (basic.nChannels < 1 || basic.nSamplesPerSec < 1) {
        problem = "its format chunk gives no channels or no sample rate";
        return {};
    }
    // Frames must be tightly packed: 2 channels of 24-bit need a block align of 6, and any other
    // value would put read() off frame boundaries.
    if (basic.nBlockAlign != basic.nChannels * encoding.bytes) {
        problem = "its format chunk gives " + std::to_string(basic.nBlockAlign) +
                  " bytes per frame for " + std::to_string(basic.nChannels) + " channels of " +
                  encodingText(encoding);
        return {};
    }
    return encoding;
}

float decode(const unsigned char* bytes, Encoding encoding) {
    // Floats are keyed by negative size so integer and float cases share one switch: -4 is 32-bit
    // float, and the only other float, 64-bit, falls to default.
    switch (encoding.isFloat ? -encoding.bytes : encoding.bytes) {
    case 1:
        // 8-bit WAV samples are unsigned around 128: byte 0 gives -1.0, 128 gives 0, 255 gives
        // 127/128.
        return static_cast<float>(static_cast<int>(bytes[0]) - 128) * (1.0f / 128);
    case 2:
        return static_cast<float>(static_cast<int16_t>(bytes[0] | bytes[1] << 8)) * (1.0f / 32768);
    case 3: {
        // The sign of the top byte spreads over the upper bits.
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) << 8 |
                                                   static_cast<uint32_t>(bytes[1]) << 16 |
                                                   static_cast<uint32_t>(bytes[2]) << 24);
        // The three bytes are placed in the top of a 32-bit word and shifted back down
        // arithmetically. Bytes FF FF FF thus give -1, scaled to -1/8388608.
        return static_cast<float>(value >> 8) * (1.0f / 8388608);
    }
    case 4: {
        const auto value = static_cast<int32_t>(
            static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    }
    case -4: {
        float value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    default: {
        double value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return static_cast<float>(value);
    }
    }
}

} // namespace

// The open RIFF file, how its samples decode, the size of one frame and how many frames remain,
// plus a reused byte buffer for each stretch read.
struct SoundFileReader::Handle {
    MmioFile riff;
    Encoding encoding;
    int64_t frameBytes = 0;
    int64_t remaining = 0;           // frames of the file not read yet
    std::vector<unsigned char> read; // bytes of the last stretch
};

SoundFileReader::SoundFileReader(const std::filesystem::path& path)
    : handle_(std::make_unique<Handle>()), path_(path) {
    requireRegularFile(path);
    const std::string cannot = "cannot read " + quoted(path) + " as a sound file: ";
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw HostError(cannot + systemReason(GetLastError()));
    }
    LARGE_INTEGER size{};
    // If the size cannot be read, the size limit and the trimming of the data chunk below are
    // skipped.
    const bool sized = GetFileSizeEx(file, &size) != 0;
    Handle& h = *handle_;
    if (!h.riff.open(file, MMIO_READ)) {
        throw HostError(cannot + "the multimedia file functions cannot open it");
    }
    // Tested after the file is handed to riff, so that the Handle's MmioFile holds the file when
    // this throws.
    if (sized && size.QuadPart > largestFile) {
        throw HostError(cannot + "it is larger than 2 GiB, which this build does not read");
    }

    const HMMIO mmio = h.riff.mmio();
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    // Finds the RIFF chunk of form WAVE; anything else, such as RF64 or a non-RIFF file, is
    // refused here.
    if (mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
        throw HostError(cannot + "it is not a WAV file, and " + onlyWav);
    }
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    // A format chunk shorter than the 16-byte PCM format is refused. A longer one is read only up
    // to the size of the extensible struct, and the zeroed struct leaves any missing tail at zero.
    if (mmioDescend(mmio, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR ||
        fmt.cksize < sizeof(PCMWAVEFORMAT)) {
        throw HostError(cannot + "it has no format chunk");
    }
    WAVEFORMATEXTENSIBLE format{};
    const LONG formatSize =
        static_cast<LONG>(std::min<DWORD>(fmt.cksize, sizeof(WAVEFORMATEXTENSIBLE)));
    if (mmioRead(mmio, reinterpret_cast<HPSTR>(&format), formatSize) != formatSize) {
        throw HostError(cannot + "its format chunk is cut short");
    }
    std::string problem;
    // Passes the chunk's full size, which encodingOf needs to refuse a cut-short extensible
    // header.
    h.encoding = encodingOf(format, fmt.cksize, problem);
    if (!problem.empty()) {
        throw HostError(cannot + problem +
                        "; this build reads WAV files of 8-, 16-, 24- or "
                        "32-bit integer or 32- or 64-bit float samples");
    }
    // The data chunk may come before the format chunk: look from the start.
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The seek goes past the 4-byte "WAVE" form type to the first subchunk, so the search covers
    // chunks before "fmt " as well.
    if (mmioSeek(mmio, static_cast<LONG>(riff.dwDataOffset + 4), SEEK_SET) < 0 ||
        mmioDescend(mmio, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        throw HostError(cannot + "it has no data chunk");
    }
    // A file cut short (a recording that was never finished) claims more
    // data than it holds: it is read as far as it goes.
    int64_t dataBytes = data.cksize;
    if (sized) {
        dataBytes = std::min<int64_t>(dataBytes, size.QuadPart - data.dwDataOffset);
    }
    h.frameBytes = static_cast<int64_t>(format.Format.nBlockAlign);
    channels_ = format.Format.nChannels;
    sampleRate_ = format.Format.nSamplesPerSec;
    // A partial last frame is dropped: 1000 data bytes at 6 bytes per frame give 166 frames.
    frames_ = std::max<int64_t>(dataBytes, 0) / h.frameBytes;
    h.remaining = frames_;
    formatText_ = "WAV, " + encodingText(h.encoding);
    if (frames_ < 1) {
        throw HostError(quoted(path) + " holds no audio");
    }
}

SoundFileReader::~SoundFileReader() = default;

// Reads at most the frames that remain, decoding each sample into out, which runs on across
// stretches. The frames beyond the file are filled with silence.
int64_t SoundFileReader::read(float* samples, int64_t count) {
    Handle& h = *handle_;
    const int64_t take = std::min(count, h.remaining);
    // A stretch is about chunkBytes of whole frames, for example 262144 frames of 4 bytes; at
    // least one frame even when a frame exceeds chunkBytes.
    const int64_t stretch = std::max<int64_t>(1, chunkBytes / h.frameBytes);
    float* out = samples;
    for (int64_t done = 0; done < take;) {
        const int64_t frames = std::min(stretch, take - done);
        const auto bytes = static_cast<LONG>(frames * h.frameBytes);
        h.read.resize(static_cast<size_t>(bytes));
        // mmioRead reports fewer bytes both on error and at a file that ends early, and both
        // throw.
        if (mmioRead(h.riff.mmio(), reinterpret_cast<HPSTR>(h.read.data()), bytes) != bytes) {
            throw HostError("error reading " + quoted(path_) + ": " + readFailed);
        }
        const int step = h.encoding.bytes;
        for (const unsigned char* in = h.read.data(); in != h.read.data() + bytes; in += step) {
            *out++ = decode(in, h.encoding);
        }
        done += frames;
    }
    h.remaining -= take;
    std::fill(samples + take * channels_, samples + count * channels_, 0.0f);
    return take;
}

// The RIFF, fact and data chunk records from the constructor stay here so commit() can fill in
// their sizes. frames counts what was written, for the fact chunk.
struct SoundFileWriter::Handle {
    MmioFile riff;
    MMCKINFO riffChunk{};
    MMCKINFO factChunk{}; // float files only
    MMCKINFO dataChunk{};
    int bytes = 4;      // per sample
    int64_t frames = 0; // written so far
    std::vector<unsigned char> encoded;
    std::filesystem::path temporary;

    // When the file is still open the writer was not committed, so the file is closed and the
    // temporary file deleted.
    ~Handle() {
        if (riff.file() != nullptr) {
            riff.close();
            DeleteFileW(temporary.c_str());
        }
    }
};

namespace {

// Appends a sample as a little-endian integer of `bytes` bytes, -1..1 at full
// scale; false when it had to be clipped (NaN stored as 0).
bool encodeInteger(float sample, int bytes, std::vector<unsigned char>& out) {
    // fullScale is 2^(bits−1), and the result is clamped to −fullScale..fullScale−1. In 16-bit,
    // 1.0 gives 32768, stored as 32767, and −1.0 gives −32768.
    const double fullScale = std::ldexp(1.0, bytes * 8 - 1);
    bool clipped = false;
    double value = sample;
    if (std::isnan(sample)) {
        value = 0;
        clipped = true;
    } else if (sample > 1.0f || sample < -1.0f) {
        value = std::clamp(value, -1.0, 1.0);
        clipped = true;
    }
    const double scaled = std::clamp(std::nearbyint(value * fullScale), -fullScale, fullScale - 1);
    // Through int64 to uint32 the value becomes two's complement, and the low `bytes` bytes are
    // pushed least significant first.
    const auto bits = static_cast<uint32_t>(static_cast<int64_t>(scaled));
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return clipped;
}

// Turns a short or failed mmio write into a HostError with the caller's message.
void writeChunkBytes(HMMIO mmio, const void* bytes, LONG size, const std::string& failure) {
    if (mmioWrite(mmio, static_cast<const char*>(bytes), size) != size) {
        throw HostError(failure);
    }
}

} // namespace

SoundFileWriter::SoundFileWriter(const std::filesystem::path& path, int32_t channels,
                                 double sampleRate, std::optional<SampleFormat> format)
    : handle_(std::make_unique<Handle>()), path_(path), channels_(channels),
      format_(format.value_or(SampleFormat::Float32)) {
    const std::string cannot = "cannot write " + quoted(path) + ": ";
    std::wstring extension = path.extension().wstring();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    // Lower-cased first, so ".WAV" is accepted too.
    if (extension != L".wav") {
        throw HostError(cannot + onlyWav + "; name the file .wav");
    }
    Handle& h = *handle_;
    // Int16 → 2 bytes, Int24 → 3, Int32 and Float32 → 4.
    h.bytes = format_ == SampleFormat::Int16 ? 2 : format_ == SampleFormat::Int24 ? 3 : 4;
    const int64_t frameBytes = static_cast<int64_t>(channels) * h.bytes;
    // A frame must fit the 16-bit block align and the byte rate the 32-bit field. The rate must be
    // a whole number of at least 1, and the negated test also refuses NaN.
    if (channels < 1 || frameBytes > 0xFFFF || !(sampleRate >= 1) ||
        sampleRate != std::floor(sampleRate) ||
        sampleRate * static_cast<double>(frameBytes) > 0xFFFFFFFF) {
        throw HostError(cannot + std::to_string(channels) + " channels at " +
                        std::to_string(sampleRate) + " Hz cannot be stored in a WAV file");
    }

    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw HostError(cannot + "the folder " + quoted(folder) + " does not exist");
    }
    if (std::filesystem::is_directory(path, error)) {
        throw HostError(cannot + "it is a folder");
    }
    // A name of our own beside the target: CREATE_NEW fails when a file has
    // it already, so another one is drawn.
    std::random_device seed;
    std::mt19937 draw(seed());
    const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    HANDLE file = INVALID_HANDLE_VALUE;
    // Up to 100 random names are tried. CREATE_NEW fails on a name already taken, which is
    // retried, while any other error throws at once; share mode 0 keeps others out while writing.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        std::wstring hidden = L"." + path.filename().wstring() + L".";
        for (int i = 0; i < 6; ++i) {
            // The modulus leaves out the string's terminating null, so each of the 62 characters
            // can be drawn.
            hidden += letters[draw() % (sizeof letters / sizeof letters[0] - 1)];
        }
        h.temporary = folder / hidden;
        file = CreateFileW(h.temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            throw HostError(cannot + systemReason(GetLastError()));
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        throw HostError(cannot + "no free temporary name beside it");
    }
    if (!h.riff.open(file, MMIO_READWRITE)) {
        throw HostError(cannot + "the multimedia file functions cannot open it");
    }

    // RIFF "WAVE" with the format, for float the frame count (fact), then
    // the samples; the sizes are filled in by commit().
    const HMMIO mmio = h.riff.mmio();
    const std::string failed = cannot + writeFailed;
    h.riffChunk.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioCreateChunk(mmio, &h.riffChunk, MMIO_CREATERIFF) != MMSYSERR_NOERROR) {
        throw HostError(failed);
    }
    WAVEFORMATEX wave{};
    wave.wFormatTag = isInteger(format_) ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    wave.nChannels = static_cast<WORD>(channels);
    wave.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    wave.nBlockAlign = static_cast<WORD>(frameBytes);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    wave.wBitsPerSample = static_cast<WORD>(h.bytes * 8);
    wave.cbSize = 0;
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    // Integers: the 16 bytes of a PCM format; float: with cbSize, 18.
    const LONG fmtSize = isInteger(format_) ? 16 : 18;
    if (mmioCreateChunk(mmio, &fmt, 0) != MMSYSERR_NOERROR) {
        throw HostError(failed);
    }
    writeChunkBytes(mmio, &wave, fmtSize, failed);
    if (mmioAscend(mmio, &fmt, 0) != MMSYSERR_NOERROR) {
        throw HostError(failed);
    }
    // Float files get a fact chunk holding the frame count; 0 is written now and commit() writes
    // the real count at factChunk.dwDataOffset.
    if (!isInteger(format_)) {
        h.factChunk.ckid = mmioFOURCC('f', 'a', 'c', 't');
        const DWORD frames = 0;
        if (mmioCreateChunk(mmio, &h.factChunk, 0) != MMSYSERR_NOERROR) {
            throw HostError(failed);
        }
        writeChunkBytes(mmio, &frames, sizeof frames, failed);
        if (mmioAscend(mmio, &h.factChunk, 0) != MMSYSERR_NOERROR) {
            throw HostError(failed);
        }
    }
    h.dataChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The data chunk is left open; write() appends samples inside it and commit() closes it with
    // its size.
    if (mmioCreateChunk(mmio, &h.dataChunk, 0) != MMSYSERR_NOERROR) {
        throw HostError(failed);
    }
}

SoundFileWriter::~SoundFileWriter() = default;

void SoundFileWriter::write(const float* samples, int64_t count) {
    Handle& h = *handle_;
    // A frame is channels × bytes per sample, as in the format chunk.
    const int64_t frameBytes = static_cast<int64_t>(channels_) * h.bytes;
    // The file, header and sizes included, must stay within what mmio counts.
    if (count > (largestFile - 4096 - h.dataChunk.dwDataOffset) / frameBytes - h.frames) {
        throw HostError("cannot write " + quoted(path_) +
                        ": it would be larger than 2 GiB, which this build does not write");
    }
    const std::string failed = "error writing " + quoted(path_) + ": " + writeFailed;
    // The frames go in stretches of about chunkBytes, encoded into h.encoded and written with one
    // mmio call each.
    const int64_t stretch = std::max<int64_t>(1, chunkBytes / frameBytes);
    for (int64_t done = 0; done < count;) {
        const int64_t frames = std::min(stretch, count - done);
        const float* from = samples + done * channels_;
        const float* to = from + frames * channels_;
        h.encoded.clear();
        if (isInteger(format_)) {
            for (const float* sample = from; sample != to; ++sample) {
                clipped_ += encodeInteger(*sample, h.bytes, h.encoded) ? 1 : 0;
            }
        } else {
            // Float samples are written byte for byte in the machine's order, which on Windows is
            // little-endian as WAV needs.
            const auto* bytes = reinterpret_cast<const unsigned char*>(from);
            h.encoded.assign(bytes, bytes + (to - from) * sizeof(float));
        }
        writeChunkBytes(h.riff.mmio(), h.encoded.data(), static_cast<LONG>(h.encoded.size()),
                        failed);
        done += frames;
    }
    h.frames += count;
}

void SoundFileWriter::commit() {
    Handle& h = *handle_;
    const HMMIO mmio = h.riff.mmio();
    // Ascending from the data chunk writes its final size; a failure at any step below skips the
    // remaining ones.
    bool written = mmioAscend(mmio, &h.dataChunk, 0) == MMSYSERR_NOERROR;
    if (written && !isInteger(format_)) {
        // Remembers the end of the data, writes the frame count into the fact chunk, and seeks
        // back there so the RIFF ascent sees the whole file.
        const LONG end = mmioSeek(mmio, 0, SEEK_CUR);
        const auto frames = static_cast<DWORD>(h.frames);
        written = end >= 0 &&
                  mmioSeek(mmio, static_cast<LONG>(h.factChunk.dwDataOffset), SEEK_SET) >= 0 &&
                  mmioWrite(mmio, reinterpret_cast<const char*>(&frames), sizeof frames) ==
                      sizeof frames &&
                  mmioSeek(mmio, end, SEEK_SET) == end;
    }
    written = written && mmioAscend(mmio, &h.riffChunk, 0) == MMSYSERR_NOERROR;
    // The file is closed even when an earlier step failed, so the temporary file can then be
    // deleted.
    written = h.riff.close() && written;
    if (!written) {
        DeleteFileW(h.temporary.c_str());
        throw HostError("error writing " + quoted(path_) + ": " + writeFailed);
    }
    // MOVEFILE_REPLACE_EXISTING lets the finished file take the place of one with its name; on
    // failure the temporary file is deleted and the system reason reported.
    if (!MoveFileExW(h.temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD reason = GetLastError();
        DeleteFileW(h.temporary.c_str());
        throw HostError("cannot write " + quoted(path_) + ": " + systemReason(reason));
    }
}

} // namespace mphost

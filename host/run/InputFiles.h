// Audio inputs fed from sound files, as `mphost run --input [PIN=]FILE[:CHANNEL]`
// asks: each file is opened once, however many pins take a channel of it,
// and read block by block alongside the run. Past its end a file gives
// silence.
#pragma once

#include "Description.h"
#include "SoundFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mphost {

struct InputFileRequest {
    std::string text;               // as given
    std::optional<std::string> pin; // pin id or name; none: the first audio input
    std::filesystem::path file;
    std::optional<int32_t> channel; // counted from 1; none: the file must have one channel
};

// Splits "[PIN=]FILE[:CHANNEL]". The text before the first '=' is a pin
// unless it holds a path separator; a trailing ":N" is a channel unless the
// whole text names an existing file. Throws HostError for an empty pin or
// file, or a channel below 1.
InputFileRequest parseInputFileRequest(const std::string& text);

class InputFiles {
public:
    // Opens the files and checks each request against the module and its
    // file. Throws HostError for a file that cannot be read or holds no
    // audio, a pin the module lacks or that is not an audio input, a pin fed
    // twice, a channel the file lacks, a multichannel file without a channel,
    // or files of different sample rates.
    InputFiles(const ModuleDescription& module, const std::vector<InputFileRequest>& requests);
    ~InputFiles();

    bool empty() const { return feeds_.empty(); }
    // The sample rate all the files share; 0 without files.
    double sampleRate() const { return sampleRate_; }
    // The frames of the longest file.
    int64_t frames() const { return frames_; }

    struct Feed {
        int32_t pinId = -1;
        size_t file = 0;     // index into the opened files
        int32_t channel = 0; // counted from 0
        std::string source;  // how reports name it: "in.wav" or "in.wav:2"
    };
    const std::vector<Feed>& feeds() const { return feeds_; }

    // Reads the next `count` frames of every file (silence past its end).
    void read(int32_t count);
    // Copies feed `index`'s samples of the last read to `samples`.
    void copy(size_t index, float* samples) const;

private:
    std::vector<std::unique_ptr<SoundFileReader>> files_;
    std::vector<std::vector<float>> interleaved_;
    std::vector<Feed> feeds_;
    double sampleRate_ = 0;
    int64_t frames_ = 0;
    int32_t lastCount_ = 0;
};

} // namespace mphost

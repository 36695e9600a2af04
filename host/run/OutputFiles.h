// The sound files `mphost run --output` writes: `FILE` takes every audio
// output of the module, one channel each in description order; `PIN=FILE`
// takes one output pin (id or name) alone. Each file is written under a
// temporary name and renamed only by commit(), so a run that fails leaves
// no file behind.
#pragma once

#include "RunSession.h"
#include "SoundFile.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mphost {

struct OutputRequest {
    std::string text;               // as given
    std::optional<std::string> pin; // pin id or name; none: every audio output
    std::filesystem::path file;
};

// Splits "[PIN=]FILE". The text before the first '=' is a pin unless it
// holds a path separator, so "./a=b.wav" is a file. Throws HostError for an
// empty pin or file.
OutputRequest parseOutputRequest(const std::string& text);

class OutputFiles final : public RunObserver {
public:
    // Parses the requests; throws HostError for a malformed one or one file
    // named twice.
    OutputFiles(const std::vector<std::string>& texts, std::optional<SampleFormat> format);
    ~OutputFiles() override;

    // Checks the requests against the run's module and creates the files.
    // Throws HostError for a pin the module lacks or that is not an audio
    // output, a module without audio outputs, or a file that cannot be
    // created.
    void started(const RunResult& run) override;
    void blockDone(const RunResult& run, const BlockRecord& block) override;

    // Finishes every file and gives it its name.
    void commit();

    // The file each output pin goes to (a pin may go to several).
    std::vector<std::filesystem::path> filesOf(int32_t pinId) const;
    // One line for each file whose integer samples had to be clipped, e.g.
    // "'out.wav': 12 samples outside -1..1 clipped to int16".
    std::vector<std::string> clipWarnings() const;

private:
    struct File {
        OutputRequest request;
        std::filesystem::path path;
        std::vector<int32_t> pins;
        std::vector<size_t> columns; // index of each pin in BlockRecord::outputs
        std::unique_ptr<SoundFileWriter> writer;
    };
    std::vector<File> files_;
    std::optional<SampleFormat> format_;
    std::vector<float> frames_;
};

} // namespace mphost

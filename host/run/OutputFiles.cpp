/*
 * Turns --output texts into sound files and feeds them the run's audio as a RunObserver. The
 * constructor parses each text and refuses a path named twice. started() resolves each request to
 * pin ids and to their columns in the block's outputs, then creates one writer per file. Each
 * blockDone() interleaves those columns into frames and appends them, and commit() finishes every
 * writer. started() must run before blockDone() or commit(), and filesOf() is empty until it has.
 */
#include "OutputFiles.h"

#include "FileArguments.h"
#include "HostError.h"
#include "PinValues.h"
#include "TextConversion.h"

#include <algorithm>

namespace mphost {

OutputRequest parseOutputRequest(const std::string& text) {
    OutputRequest request;
    request.text = text;
    const auto [pin, file] = splitPin(text);
    request.pin = pin;
    // An empty pin text (nothing before '=') is refused rather than read as no pin.
    if (pin && pin->empty()) {
        throw HostError("--output '" + text + "': no pin before '='");
    }
    if (file.empty()) {
        throw HostError("--output '" + text + "': no file");
    }
    request.file = pathFromUtf8(file);
    return request;
}

OutputFiles::OutputFiles(const std::vector<std::string>& texts, std::optional<SampleFormat> format)
    : format_(format) {
    for (const auto& text : texts) {
        File file;
        file.request = parseOutputRequest(text);
        file.path = file.request.file;
        for (const auto& other : files_) {
            // Paths are compared through comparablePath, so two spellings it maps to the same key
            // count as one file; each new text is checked against every earlier one.
            if (comparablePath(other.path) == comparablePath(file.path)) {
                throw HostError("--output names " + quoted(file.path) + " twice");
            }
        }
        files_.push_back(std::move(file));
    }
}

OutputFiles::~OutputFiles() = default;

void OutputFiles::started(const RunResult& run) {
    const ModuleDescription& module = run.module;
    for (auto& file : files_) {
        const std::string& text = file.request.text;
        // The pins are cleared first, so a second call to started() rebuilds them rather than
        // adding to them.
        file.pins.clear();
        if (file.request.pin) {
            const PinDescription* pin = findPin(module, *file.request.pin);
            if (pin == nullptr) {
                throw HostError("--output '" + text + "': module \"" + module.id +
                                "\" has no pin '" + *file.request.pin + "'");
            }
            if (!pin->isOutput() || !pin->isAudio()) {
                throw HostError("--output '" + text + "': pin " + std::to_string(pin->id) + " \"" +
                                pin->name + "\" is not an audio output");
            }
            file.pins.push_back(pin->id);
        } else if (run.outputPins.empty()) {
            throw HostError("--output '" + text + "': module \"" + module.id +
                            "\" has no audio output");
        } else {
            // Without a pin, the file takes every entry of run.outputPins in that order, one
            // channel each.
            file.pins = run.outputPins;
        }
        file.columns.clear();
        for (int32_t pin : file.pins) {
            // The column is the pin's position in run.outputPins, which blockDone uses as the
            // index into block.outputs.
            file.columns.push_back(
                static_cast<size_t>(std::find(run.outputPins.begin(), run.outputPins.end(), pin) -
                                    run.outputPins.begin()));
        }
    }
    // Writers are created only after every request has been checked, so a bad pin in the last
    // request stops the run before any file exists.
    for (auto& file : files_) {
        file.writer = std::make_unique<SoundFileWriter>(
            file.path, static_cast<int32_t>(file.pins.size()), run.sampleRate, format_);
    }
}

void OutputFiles::blockDone(const RunResult& run, const BlockRecord& block) {
    // Only samples inside the run are written: with sampleCount 1000, a 128-sample block at
    // firstSample 896 gives 104, and a block starting at 1000 or later gives 0.
    const int64_t count = std::clamp<int64_t>(run.sampleCount - block.firstSample, 0, block.length);
    for (auto& file : files_) {
        const size_t channels = file.columns.size();
        // frames_ is one buffer reused for every file and block; frame i of channel c sits at i x
        // channels + c.
        frames_.resize(static_cast<size_t>(count) * channels);
        for (size_t channel = 0; channel < channels; ++channel) {
            const std::vector<float>& samples = block.outputs[file.columns[channel]];
            for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
                frames_[i * channels + channel] = samples[i];
            }
        }
        file.writer->write(frames_.data(), count);
    }
}

void OutputFiles::commit() {
    for (auto& file : files_) {
        file.writer->commit();
    }
}

std::vector<std::filesystem::path> OutputFiles::filesOf(int32_t pinId) const {
    std::vector<std::filesystem::path> paths;
    for (const auto& file : files_) {
        if (std::find(file.pins.begin(), file.pins.end(), pinId) != file.pins.end()) {
            paths.push_back(file.path);
        }
    }
    return paths;
}

std::vector<std::string> OutputFiles::clipWarnings() const {
    std::vector<std::string> lines;
    for (const auto& file : files_) {
        // The writer is null for any file that started() did not get as far as creating.
        if (file.writer && file.writer->clippedSamples() > 0) {
            std::string line = quoted(file.path);
            line += ": ";
            line += std::to_string(file.writer->clippedSamples());
            line += " samples outside -1..1 (or NaN) clipped to fit ";
            line += sampleFormatName(file.writer->format());
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace mphost

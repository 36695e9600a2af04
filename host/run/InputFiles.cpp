/*
 * Parses --input file arguments and opens their sound files for a run. The constructor resolves
 * each request to an audio input pin. It opens each distinct file once, matching paths with
 * comparablePath, and checks the file's rate against the first file and its channels against the
 * request. It then records a Feed. read fills one interleaved buffer per file and copy takes one
 * feed's channel out of it, so read must come before copy in each block.
 */
#include "InputFiles.h"

#include "FileArguments.h"
#include "HostError.h"
#include "PinValues.h"
#include "TextConversion.h"

#include <charconv>

namespace mphost {

namespace {

std::string rateText(double rate) {
    std::string text = std::to_string(rate);
    // Trims std::to_string's six decimals, e.g. "44100.000000" becomes "44100" and "22050.500000"
    // becomes "22050.5".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
        text.pop_back();
    }
    return text + " Hz";
}

} // namespace

InputFileRequest parseInputFileRequest(const std::string& text) {
    InputFileRequest request;
    request.text = text;
    auto [pin, file] = splitPin(text);
    request.pin = pin;
    if (pin && pin->empty()) {
        throw HostError("--input '" + text + "': no pin before '='");
    }
    const size_t colon = file.rfind(':');
    std::error_code error;
    // A text that names an existing file is taken whole, so a file really named "take:2" is not
    // split into a channel.
    if (colon != std::string::npos && !std::filesystem::exists(pathFromUtf8(file), error)) {
        const std::string digits = file.substr(colon + 1);
        int32_t channel = 0;
        const auto [end, result] =
            std::from_chars(digits.data(), digits.data() + digits.size(), channel);
        // Only a suffix made entirely of digits counts: "in.wav:2" gives channel 2, while
        // "in.wav:x" and "in.wav:" keep the colon in the file name; "in.wav:0" and "in.wav:-1" are
        // refused.
        if (!digits.empty() && result == std::errc() && end == digits.data() + digits.size()) {
            if (channel < 1) {
                throw HostError("--input '" + text + "': channels are counted from 1");
            }
            request.channel = channel;
            file.erase(colon);
        }
    }
    if (file.empty()) {
        throw HostError("--input '" + text + "': no file");
    }
    request.file = pathFromUtf8(file);
    return request;
}

InputFiles::InputFiles(const ModuleDescription& module,
                       const std::vector<InputFileRequest>& requests) {
    // Kept in step with files_, so the index of a matching path is also the index of its reader.
    std::vector<std::filesystem::path> opened; // comparable paths of files_
    for (const auto& request : requests) {
        const std::string& text = request.text;
        const PinDescription* pin = nullptr;
        if (request.pin) {
            pin = findPin(module, *request.pin);
            if (pin == nullptr) {
                throw HostError("--input '" + text + "': module \"" + module.id +
                                "\" has no pin '" + *request.pin + "'");
            }
        } else {
            for (const auto& candidate : module.pins) {
                if (candidate.isInput() && candidate.isAudio()) {
                    pin = &candidate;
                    break;
                }
            }
            if (pin == nullptr) {
                throw HostError("--input '" + text + "': module \"" + module.id +
                                "\" has no audio input");
            }
        }
        if (!pin->isInput() || !pin->isAudio()) {
            throw HostError("--input '" + text + "': pin " + std::to_string(pin->id) + " \"" +
                            pin->name + "\" is not an audio input");
        }
        // A pin takes one feed only; a second request for the same pin is refused even with
        // another file.
        for (const auto& feed : feeds_) {
            if (feed.pinId == pin->id) {
                throw HostError("--input '" + text + "': pin " + std::to_string(pin->id) +
                                " is fed twice");
            }
        }

        const std::filesystem::path key = comparablePath(request.file);
        size_t index = 0;
        // A linear search over the files opened so far; the same path, or another name for it,
        // reuses the open reader.
        while (index < opened.size() && opened[index] != key) {
            ++index;
        }
        if (index == opened.size()) {
            auto reader = std::make_unique<SoundFileReader>(request.file);
            // The first file opened sets the run's sample rate, and each later file must match it
            // exactly.
            if (files_.empty()) {
                sampleRate_ = reader->sampleRate();
            } else if (reader->sampleRate() != sampleRate_) {
                throw HostError(quoted(files_.front()->path()) + " is at " + rateText(sampleRate_) +
                                " but " + quoted(request.file) + " at " +
                                rateText(reader->sampleRate()) + "; mphost does not resample");
            }
            // frames_ follows the longest file, since shorter ones give silence past their end.
            frames_ = std::max(frames_, reader->frames());
            files_.push_back(std::move(reader));
            opened.push_back(key);
        }
        const SoundFileReader& file = *files_[index];

        Feed feed;
        feed.pinId = pin->id;
        feed.file = index;
        feed.source = pathToUtf8(request.file);
        if (request.channel) {
            if (*request.channel > file.channels()) {
                throw HostError("--input '" + text + "': " + quoted(request.file) +
                                " has no channel " + std::to_string(*request.channel) +
                                " (it has " + std::to_string(file.channels()) +
                                ", counted from 1)");
            }
            // Channels count from 1 in the argument but from 0 in a feed, e.g. ":2" reads
            // interleaved slot 1.
            feed.channel = *request.channel - 1;
            feed.source += ':';
            feed.source += std::to_string(*request.channel);
        } else if (file.channels() > 1) {
            throw HostError("--input '" + text + "': " + quoted(request.file) + " has " +
                            std::to_string(file.channels()) +
                            " channels; choose one with FILE:CHANNEL");
        }
        feeds_.push_back(std::move(feed));
    }
    interleaved_.resize(files_.size());
}

InputFiles::~InputFiles() = default;

void InputFiles::read(int32_t count) {
    for (size_t i = 0; i < files_.size(); ++i) {
        // Each buffer holds count frames of all of the file's channels, e.g. 64 stereo frames are
        // 128 floats.
        interleaved_[i].resize(static_cast<size_t>(count) *
                               static_cast<size_t>(files_[i]->channels()));
        files_[i]->read(interleaved_[i].data(), count);
    }
    lastCount_ = count;
}

void InputFiles::copy(size_t index, float* samples) const {
    const Feed& feed = feeds_[index];
    const auto channels = static_cast<size_t>(files_[feed.file]->channels());
    // Starts at the feed's channel and steps by the channel count, e.g. channel 1 of a stereo file
    // reads elements 1, 3, 5 and so on.
    const float* frames = interleaved_[feed.file].data() + feed.channel;
    // Copies lastCount_ samples, so samples must hold at least as many as the last read asked for.
    for (size_t i = 0; i < static_cast<size_t>(lastCount_); ++i) {
        samples[i] = frames[i * channels];
    }
}

} // namespace mphost

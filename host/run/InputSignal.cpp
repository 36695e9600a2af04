#include "InputSignal.h"

#include "FileArguments.h"
#include "HostError.h"
#include "WhiteNoise.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace mphost {

namespace {

bool parseNumber(std::string_view text, double& value) {
    // from_chars takes no leading '+'.
    const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
           std::isfinite(value);
}

template <typename T> bool parseWhole(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The generator's name: the text before the first ':', or all of it.
std::string_view nameOf(std::string_view source) {
    return source.substr(0, source.find(':'));
}

[[noreturn]] void badSource(std::string_view source, const std::string& why) {
    throw HostError("--input source '" + std::string(source) + "': " + why +
                    " (generators: const:V, sine:HZ[:AMP], ramp, noise[:SEED])");
}

// A finite float argument.
float floatArgument(std::string_view source, std::string_view text, const char* what) {
    double value = 0;
    if (!parseNumber(text, value) || std::abs(value) > 3.4028234663852886e38) {
        badSource(source, std::string(what) + " '" + std::string(text) + "' is not a finite float");
    }
    return static_cast<float>(value);
}

} // namespace

InputRequest parseInputRequest(std::string_view text) {
    InputRequest request;
    request.text = text;
    // As for --output: "./a=b.wav" is a file, not pin "./a".
    auto [pin, source] = splitPin(std::string(text));
    if (pin) {
        if (pin->empty()) {
            throw HostError("malformed --input '" + std::string(text) +
                            "': empty pin before '=' (expected [PIN=]SOURCE)");
        }
        request.pin = std::move(pin);
    }
    if (source.empty()) {
        throw HostError("malformed --input '" + std::string(text) +
                        "': no source (expected [PIN=]SOURCE)");
    }
    request.source = std::move(source);
    return request;
}

const PinDescription& inputPin(const ModuleDescription& module, const InputRequest& request) {
    const PinDescription* pin = nullptr;
    if (!request.pin) {
        for (const auto& candidate : module.pins) {
            if (candidate.isInput() && candidate.isAudio()) {
                pin = &candidate;
                break;
            }
        }
        if (pin == nullptr) {
            throw HostError("--input '" + request.text + "': module \"" + module.id +
                            "\" has no audio input pin");
        }
        return *pin;
    }
    int32_t id = 0;
    if (parseWhole(*request.pin, id)) {
        pin = module.findPin(id);
    }
    for (size_t i = 0; pin == nullptr && i < module.pins.size(); ++i) {
        if (module.pins[i].name == *request.pin) {
            pin = &module.pins[i];
        }
    }
    if (pin == nullptr) {
        throw HostError("--input '" + request.text + "': module \"" + module.id +
                        "\" has no pin '" + *request.pin + "'");
    }
    if (!pin->isInput() || !pin->isAudio()) {
        throw HostError("--input '" + request.text + "': pin " + std::to_string(pin->id) + " \"" +
                        pin->name + "\" is not an audio input" +
                        (pin->isInput() ? " (send it values with --set)" : ""));
    }
    return *pin;
}

bool isGenerator(std::string_view source) {
    const std::string_view name = nameOf(source);
    return name == "const" || name == "sine" || name == "ramp" || name == "noise";
}

SignalFunction makeGenerator(std::string_view source, double sampleRate, int64_t totalSamples) {
    const std::string_view name = nameOf(source);
    const bool hasArguments = name.size() < source.size();
    const std::string_view arguments = hasArguments ? source.substr(name.size() + 1) : "";
    if (name == "const") {
        if (!hasArguments) {
            badSource(source, "const needs a value, as in const:0.5");
        }
        const float value = floatArgument(source, arguments, "the value");
        return [value](int64_t) {
            return value;
        };
    }
    if (name == "sine") {
        if (!hasArguments) {
            badSource(source, "sine needs a frequency in Hz, as in sine:440");
        }
        const size_t colon = arguments.find(':');
        const float hz = floatArgument(source, arguments.substr(0, colon), "the frequency");
        const float amplitude =
            colon == std::string_view::npos
                ? 1.0f
                : floatArgument(source, arguments.substr(colon + 1), "the amplitude");
        const double step = 2.0 * std::numbers::pi * static_cast<double>(hz) / sampleRate;
        // At a tiny sample rate the phase of a later sample overflows, and
        // the sine of that is not a number.
        if (!std::isfinite(step * static_cast<double>(std::max<int64_t>(totalSamples, 1)))) {
            badSource(source, "the frequency is too high for a sample rate of " +
                                  std::to_string(sampleRate) + " Hz");
        }
        return [step, amplitude](int64_t sample) {
            return static_cast<float>(static_cast<double>(amplitude) *
                                      std::sin(step * static_cast<double>(sample)));
        };
    }
    if (name == "ramp") {
        if (hasArguments) {
            badSource(source, "ramp takes no arguments");
        }
        const double last = static_cast<double>(std::max<int64_t>(totalSamples - 1, 1));
        return [last](int64_t sample) {
            return static_cast<float>(-1.0 + 2.0 * static_cast<double>(sample) / last);
        };
    }
    if (name == "noise") {
        uint64_t seed = 0;
        if (hasArguments && !parseWhole(arguments, seed)) {
            badSource(source, "the seed '" + std::string(arguments) +
                                  "' is not a whole number from 0 to 2^64 - 1");
        }
        return [stream = mixBits(seed)](int64_t sample) {
            return noiseSample(stream, static_cast<uint64_t>(sample));
        };
    }
    badSource(source, "unknown generator '" + std::string(name) + "'");
}

} // namespace mphost

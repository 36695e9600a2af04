/*
 * Parses --input arguments and builds signal generators for them. parseInputRequest splits off an
 * optional pin and hands any source that is not a generator to parseInputFileRequest. inputPin
 * resolves the pin by id, then by name, or takes the first audio input. makeGenerator turns a
 * generator source into a function from absolute sample index to float, checking its arguments
 * against the sample rate and run length. Every refused argument throws HostError, and badSource
 * adds the list of generators to the message.
 */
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
    // The whole text must be used, e.g. "0.5x" fails, and infinities or NaN that from_chars
    // accepts are refused.
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
           std::isfinite(value);
}

// No leading '+' is stripped here, and for an unsigned T a '-' sign fails to parse.
template <typename T> bool parseWhole(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The generator's name: the text before the first ':', or all of it.
std::string_view nameOf(std::string_view source) {
    // Without a colon, find gives npos and substr takes the whole text, e.g. "ramp" stays "ramp"
    // while "sine:440" gives "sine".
    return source.substr(0, source.find(':'));
}

[[noreturn]] void badSource(std::string_view source, const std::string& why) {
    throw HostError("--input source '" + std::string(source) + "': " + why +
                    " (generators: const:V, sine:HZ[:AMP], square:HZ[:AMP], step:T[:FROM:TO], "
                    "ramp, noise[:SEED])");
}

// A finite float argument.
float floatArgument(std::string_view source, std::string_view text, const char* what) {
    double value = 0;
    // The bound is the largest finite float, so a value that fits a double but would become
    // infinite as a float, e.g. 1e39, is refused.
    if (!parseNumber(text, value) || std::abs(value) > 3.4028234663852886e38) {
        badSource(source, std::string(what) + " '" + std::string(text) + "' is not a finite float");
    }
    return static_cast<float>(value);
}

// The arguments "HZ[:AMP]" of a periodic generator, AMP 1 by default.
struct Tone {
    float hz = 0;
    float amplitude = 1;
};

Tone toneArguments(std::string_view source, std::string_view arguments) {
    const size_t colon = arguments.find(':');
    Tone tone;
    tone.hz = floatArgument(source, arguments.substr(0, colon), "the frequency");
    if (colon != std::string_view::npos) {
        tone.amplitude = floatArgument(source, arguments.substr(colon + 1), "the amplitude");
    }
    return tone;
}

// Refuses a tone whose phase at the run's end, lastPhase, is not finite: at
// a tiny sample rate a late sample's phase overflows, and the wave there is
// not a number. The phase grows with the sample index, so the end bounds it.
void checkPhase(std::string_view source, double lastPhase, double sampleRate) {
    if (!std::isfinite(lastPhase)) {
        badSource(source, "the frequency is too high for a sample rate of " +
                              std::to_string(sampleRate) + " Hz");
    }
}

} // namespace

InputRequest parseInputRequest(std::string_view text) {
    InputRequest request;
    request.text = text;
    // As for --output: "./a=b.wav" is a file, not pin "./a".
    auto [pin, source] = splitPin(std::string(text));
    // A pin exists only when splitPin found '=' before any separator; an empty one, as in
    // "=sine:440", is refused.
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
    // A source whose name is not a generator is parsed again from the full text as a file request,
    // which applies the file's own pin and channel rules.
    if (!isGenerator(request.source)) {
        request.file = parseInputFileRequest(request.text);
    }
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
    // A pin given as a whole number is looked up by id first; if no pin has that id, or the text
    // is not a number, pins are matched by exact name and the first match wins.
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
    return name == "const" || name == "sine" || name == "square" || name == "step" ||
           name == "ramp" || name == "noise";
}

SignalFunction makeGenerator(std::string_view source, double sampleRate, int64_t totalSamples) {
    const std::string_view name = nameOf(source);
    // A colon marks arguments even when they are empty: "const:" fails in floatArgument on empty
    // text, while "const" fails as missing a value.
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
        const Tone tone = toneArguments(source, arguments);
        // The phase step per sample in radians, e.g. 440 Hz at 48000 Hz gives about 0.0576.
        const double step = 2.0 * std::numbers::pi * static_cast<double>(tone.hz) / sampleRate;
        // Checked at the phase of sample totalSamples, using at least 1, so even an empty run
        // checks one step.
        checkPhase(source, step * static_cast<double>(std::max<int64_t>(totalSamples, 1)),
                   sampleRate);
        return [step, amplitude = tone.amplitude](int64_t sample) {
            return static_cast<float>(static_cast<double>(amplitude) *
                                      std::sin(step * static_cast<double>(sample)));
        };
    }
    if (name == "square") {
        if (!hasArguments) {
            badSource(source, "square needs a frequency in Hz, as in square:440");
        }
        const Tone tone = toneArguments(source, arguments);
        const double twiceHz = 2.0 * static_cast<double>(tone.hz);
        checkPhase(source,
                   twiceHz * static_cast<double>(std::max<int64_t>(totalSamples, 1)) / sampleRate,
                   sampleRate);
        // The half periods passed at the sample: an even count is the upper
        // half. 2 HZ n is formed before the division, so that a half period
        // of a whole number of samples turns exactly on its sample.
        return [twiceHz, sampleRate, amplitude = tone.amplitude](int64_t sample) {
            // E.g. 100 Hz at a rate of 800: twiceHz is 200, samples 0 to 3 give halves 0 (upper)
            // and samples 4 to 7 give 1 (lower).
            const double halves = std::floor(twiceHz * static_cast<double>(sample) / sampleRate);
            return std::fmod(halves, 2.0) == 0 ? amplitude : -amplitude;
        };
    }
    if (name == "step") {
        if (!hasArguments) {
            badSource(source, "step needs a time in seconds, as in step:0.5 or step:0.5:0:1");
        }
        const size_t colon = arguments.find(':');
        const std::string_view timeText = arguments.substr(0, colon);
        double seconds = 0;
        // The time uses parseNumber directly, so it may be any finite double, not only one within
        // the float range.
        if (!parseNumber(timeText, seconds)) {
            badSource(source,
                      "the time '" + std::string(timeText) + "' is not a number of seconds");
        }
        if (seconds < 0) {
            badSource(source, "the time '" + std::string(timeText) + "' is negative");
        }
        float from = 0;
        float to = 1;
        if (colon != std::string_view::npos) {
            const std::string_view levels = arguments.substr(colon + 1);
            const size_t second = levels.find(':');
            // A FROM without a TO, as in "step:0.5:0", is refused; the levels stay 0 and 1 only
            // when both are left out.
            if (second == std::string_view::npos) {
                badSource(source, "step takes FROM and TO together, as in step:0.5:0:1");
            }
            from = floatArgument(source, levels.substr(0, second), "the FROM value");
            to = floatArgument(source, levels.substr(second + 1), "the TO value");
        }
        // The sample nearest the time, as --set places a time in seconds.
        const double at = std::round(seconds * sampleRate);
        // Written negated, so a value that compares false either way is refused too; e.g. step:1
        // at 48000 Hz rounds to 48000 and needs at least 48001 samples.
        if (!(at < static_cast<double>(totalSamples))) {
            badSource(source, "the step at " + std::string(timeText) +
                                  " s lies past the end of the run (" +
                                  std::to_string(totalSamples) +
                                  " samples; lengthen it with --seconds or --blocks)");
        }
        const auto first = static_cast<int64_t>(at);
        return [first, from, to](int64_t sample) {
            // Samples before the step's index give FROM; the step's own sample and all later ones
            // give TO.
            return sample < first ? from : to;
        };
    }
    if (name == "ramp") {
        if (hasArguments) {
            badSource(source, "ramp takes no arguments");
        }
        // Runs from -1 at sample 0 to 1 at the last sample, e.g. 5 samples give -1, -0.5, 0, 0.5,
        // 1; the divisor is at least 1, so a one-sample run never divides by zero.
        const double last = static_cast<double>(std::max<int64_t>(totalSamples - 1, 1));
        return [last](int64_t sample) {
            return static_cast<float>(-1.0 + 2.0 * static_cast<double>(sample) / last);
        };
    }
    if (name == "noise") {
        uint64_t seed = 0;
        // Without arguments the seed is 0; "noise:" has empty arguments, which parseWhole refuses.
        if (hasArguments && !parseWhole(arguments, seed)) {
            badSource(source, "the seed '" + std::string(arguments) +
                                  "' is not a whole number from 0 to 2^64 - 1");
        }
        // The seed is mixed once; each sample is then computed from that stream value and the
        // sample's own index.
        return [stream = mixBits(seed)](int64_t sample) {
            return noiseSample(stream, static_cast<uint64_t>(sample));
        };
    }
    // Reached only for a name the checks above do not know, and badSource never returns.
    badSource(source, "unknown generator '" + std::string(name) + "'");
}

} // namespace mphost

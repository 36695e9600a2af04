// What `mphost run` feeds an audio input pin: an `--input [PIN=]SOURCE`
// request parsed into its parts, and the generated signals a SOURCE can name.
// A generator is recognised by its name: "const:V", "sine:HZ[:AMP]",
// "square:HZ[:AMP]", "step:T[:FROM:TO]", "ramp" or "noise[:SEED]"; any other
// SOURCE is left to other kinds of source.
// Every function throws HostError with a message that names the bad text.
#pragma once

#include "Description.h"
#include "InputFiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mphost {

struct InputRequest {
    std::string text;               // as given
    std::optional<std::string> pin; // pin id or name; none: the first audio input
    std::string source;
    // The sound file and channel when source names no generator.
    std::optional<InputFileRequest> file;
};

// Splits "[PIN=]SOURCE" at its first '=' and, when SOURCE is not a
// generator, reads it as FILE[:CHANNEL] (parseInputFileRequest). This is the
// one reading of an --input text; everything after works on the request.
InputRequest parseInputRequest(std::string_view text);

// The audio input pin a request names: by id, else by name; without a name,
// the first audio input pin.
const PinDescription& inputPin(const ModuleDescription& module, const InputRequest& request);

// Whether source names a generator (whether or not its arguments are valid).
bool isGenerator(std::string_view source);

// A signal as a function of the sample index within the run, 0 to
// totalSamples - 1; the same index always gives the same sample.
using SignalFunction = std::function<float(int64_t sample)>;

// The generator that source names, for a run of totalSamples at sampleRate:
// - const:V        V on every sample (a finite float);
// - sine:HZ[:AMP]  AMP x sin(2 pi HZ t), t the sample's time, AMP 1 by default;
// - square:HZ[:AMP]  exactly AMP or -AMP (AMP 1 by default): sample n is AMP
//                  when floor(2 HZ n / sampleRate) is even, so the wave starts
//                  at AMP and turns at every half period, in phase with the sine;
// - step:T[:FROM:TO]  FROM (default 0) before time T seconds, TO (default 1)
//                  from the sample nearest T on, the sample round(T x sampleRate),
//                  which lies inside the run (T rounds as --set's seconds do);
// - ramp           from -1 at the first sample to 1 at the last, in a straight line;
// - noise[:SEED]   uniform white noise in [-1, 1), the same for the same SEED (default 0).
// Throws HostError for anything else or for an argument out of range.
SignalFunction makeGenerator(std::string_view source, double sampleRate, int64_t totalSamples);

} // namespace mphost

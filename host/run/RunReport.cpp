/*
 * Turns a RunResult into the table, CSV and JSON reports. blockRow makes one row of strings per
 * block, and BlockRows calls it as blocks finish. runTable and runCsv therefore only lay out rows
 * made earlier, either during the run or rebuilt from the kept blocks; runJson reads the kept
 * blocks directly. A block's samples are grouped into runs of bit-identical values, or into min,
 * max and rms when there are more than maxRunsShown runs. The summarised flag set while rows are
 * built decides whether the table's legend explains ranges.
 */
#include "RunReport.h"

#include "Datatypes.h"
#include "MpTimedEvent.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <sstream>

namespace mphost {

namespace {

// Blocks with more runs of equal samples are shown by range and rms.
constexpr size_t maxRunsShown = 4;

std::string timeText(const RunResult& run, int64_t sample) {
    char text[32];
    // Seconds from a sample index: sample 24000 at 48000 Hz gives "0.5", since %.9g drops trailing
    // zeros.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(sample) / run.sampleRate);
    return text;
}

std::string kindName(int32_t kind) {
    switch (kind) {
    case evPinValue:
        return "evPinValue";
    case evStreamStatusA:
        return "evStreamStatusA";
    case evStreamStatusB:
        return "evStreamStatusB";
    case evPinMessage:
        return "evPinMessage";
    case evInitialUpdate:
        return "evInitialUpdate";
    default:
        // Kinds this switch does not name are shown as their number.
        return std::to_string(kind);
    }
}

// The bytes a module posted, read as the pin's datatype where that is known.
std::string postedValueText(const RunResult& run, const MpHostCall& call) {
    const PinDescription* pin = run.module.findPin(call.pinId);
    const std::span<const unsigned char> bytes = call.value();
    const DatatypeInfo* datatype = pin == nullptr ? nullptr : findDatatype(pin->datatype);
    // The datatype is used only when the posted size equals its payload size; any other size falls
    // through to the hex dump below.
    if (datatype != nullptr && call.size == datatype->payloadBytes) {
        switch (datatype->kind) {
        case DatatypeInfo::Float: {
            float value = 0;
            std::memcpy(&value, bytes.data(), sizeof value);
            return floatText(value) + " " + bitsText(value);
        }
        case DatatypeInfo::Int: {
            int32_t value = 0;
            std::memcpy(&value, bytes.data(), sizeof value);
            return std::to_string(value);
        }
        case DatatypeInfo::Bool:
            // A bool byte other than 0 or 1 is not forced to true; it breaks out and is shown as
            // hex.
            if (bytes[0] <= 1) {
                return bytes[0] == 1 ? "true" : "false";
            }
            break;
        }
    }
    // Hex of the recorded bytes. When valueCut() reports the recording was cut short, the full
    // size follows, e.g. "0x0102... (64 bytes)".
    std::string hex = "0x";
    for (unsigned char byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    if (call.valueCut()) {
        hex += "... (" + std::to_string(call.size) + " bytes)";
    }
    // An empty value would otherwise print as a bare "0x".
    return bytes.empty() ? "no bytes" : hex;
}

std::string callText(const RunResult& run, const MpHostCall& call) {
    const std::string position = std::to_string(call.position);
    const std::string pin = std::to_string(call.pinId);
    switch (call.kind) {
    case MpHostCall::PinValue:
        return "postPinValue(" + position + ", " + pin + ", " + postedValueText(run, call) + ")";
    case MpHostCall::PinStreaming:
        return "postPinStreaming(" + position + ", " + pin + ", " + std::to_string(call.streaming) +
               ")";
    case MpHostCall::Sleep:
        return "requestSleep()";
    case MpHostCall::BlockSize:
        return "queryBlockSize()";
    case MpHostCall::Slot6:
        return "slot6()";
    }
    // Reached only for a kind value that none of the cases above names.
    return "?";
}

// The calls of a block as reports show them; calls the recording host had no
// room for are counted at the end.
std::vector<std::string> callTexts(const RunResult& run, const BlockRecord& block) {
    std::vector<std::string> texts;
    for (const MpHostCall& call : block.calls) {
        texts.push_back(callText(run, call));
    }
    if (block.unrecordedCalls > 0) {
        texts.push_back(std::to_string(block.unrecordedCalls) + " more calls not recorded");
    }
    return texts;
}

// The offset is relative to the block: an event at sample 1030 in a block starting at 1024 shows
// as "label@6".
std::string eventText(const BlockRecord& block, const ScheduledEvent& event) {
    return event.label + "@" + std::to_string(event.sample - block.firstSample);
}

std::string runText(const SampleRun& run) {
    return std::to_string(run.count) + " x " + floatText(run.value) + " (" + voltsText(run.value) +
           " V, " + bitsText(run.value) + ")";
}

// Puts the separator only between items, so an empty list gives "", which blockRow turns into "-".
template <typename Item, typename Format>
std::string joined(const std::vector<Item>& items, const std::string& separator, Format format) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) {
            text += separator;
        }
        text += format(item);
    }
    return text;
}

// samplesText, which also sets *summarised when it shows a range.
std::string samplesField(const std::vector<float>& samples, const std::string& separator,
                         bool* summarised);

// Sets *summarised when some signal of the block is shown as a range.
std::vector<std::string> blockRow(const RunResult& run, const BlockRecord& block,
                                  const std::string& separator, bool* summarised) {
    // Column order must match header(): index, first sample, time, processed or asleep, events,
    // calls, then one field per input and per output.
    std::vector<std::string> row{std::to_string(block.index), std::to_string(block.firstSample),
                                 timeText(run, block.firstSample),
                                 block.processed ? "processed" : "asleep"};
    const std::string events =
        joined(block.events, separator, [&](const auto& e) { return eventText(block, e); });
    const std::string calls =
        joined(callTexts(run, block), separator, [](const std::string& c) { return c; });
    row.push_back(events.empty() ? "-" : events);
    row.push_back(calls.empty() ? "-" : calls);
    // The summarised flag is only ever set here, never cleared, so one summarised signal anywhere
    // marks the whole report.
    for (const auto& samples : block.inputs) {
        row.push_back(samplesField(samples, separator, summarised));
    }
    for (const auto& samples : block.outputs) {
        row.push_back(samplesField(samples, separator, summarised));
    }
    return row;
}

std::vector<std::string> header(const RunResult& run) {
    std::vector<std::string> names{"block", "sample", "time (s)", "module", "events", "host calls"};
    for (int32_t pin : run.inputPins) {
        names.push_back("input pin " + std::to_string(pin));
    }
    for (int32_t pin : run.outputPins) {
        names.push_back("output pin " + std::to_string(pin));
    }
    return names;
}

std::string rmsText(double rms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", rms);
    return text;
}

// A pin the module description does not list gets an empty name in quotes.
std::string pinLine(const RunResult& run, const char* direction, int32_t pinId) {
    const PinDescription* pin = run.module.findPin(pinId);
    return std::string(direction) + " pin " + std::to_string(pinId) + " \"" +
           (pin != nullptr ? pin->name : "") + "\"";
}

// JSON has no NaN or infinity, so non-finite values become strings such as "inf" or "-nan".
nlohmann::ordered_json floatJson(float value) {
    if (std::isfinite(value)) {
        return static_cast<double>(value);
    }
    return floatText(value);
}

nlohmann::ordered_json signalJson(int32_t pin, const std::vector<float>& samples) {
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (const auto& sampleRun : sampleRuns(samples)) {
        runs.push_back({{"count", sampleRun.count},
                        {"value", floatJson(sampleRun.value)},
                        {"volts", voltsText(sampleRun.value)},
                        {"bits", bitsText(sampleRun.value)}});
    }
    const SampleSummary summary = summarise(samples);
    nlohmann::ordered_json signal = {{"pin", pin}, {"runs", runs}};
    // min, max and rms are omitted when the block has no finite sample, rather than reported as
    // the summary's zeros.
    if (summary.finite > 0) {
        signal["min"] = floatJson(summary.min);
        signal["max"] = floatJson(summary.max);
        signal["rms"] = summary.rms;
    }
    return signal;
}

// Standard CSV quoting: a field containing a comma, a quote or a newline is wrapped in quotes and
// its quotes are doubled, so a"b becomes "a""b".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace

// Compares bit patterns, not values: identical NaNs merge, while 0.0 and -0.0 stay apart. [1, 1,
// 0, -0] gives 2 x 1, 1 x 0, 1 x -0.
std::vector<SampleRun> sampleRuns(const std::vector<float>& samples) {
    std::vector<SampleRun> runs;
    for (float sample : samples) {
        if (!runs.empty() &&
            std::bit_cast<uint32_t>(runs.back().value) == std::bit_cast<uint32_t>(sample)) {
            ++runs.back().count;
        } else {
            runs.push_back({1, sample});
        }
    }
    return runs;
}

SampleSummary summarise(const std::vector<float>& samples) {
    SampleSummary summary;
    double squares = 0;
    for (float sample : samples) {
        if (!std::isfinite(sample)) {
            ++summary.nonFinite;
            continue;
        }
        // min and max start from the first finite sample. Squares are summed in double. For [3,
        // nan, -4]: min -4, max 3, rms sqrt(25/2) ≈ 3.5355, finite 2, nonFinite 1.
        summary.min = summary.finite == 0 ? sample : std::min(summary.min, sample);
        summary.max = summary.finite == 0 ? sample : std::max(summary.max, sample);
        squares += static_cast<double>(sample) * static_cast<double>(sample);
        ++summary.finite;
    }
    // With no finite sample, including an empty block, rms is 0 and min and max keep their zero
    // defaults.
    summary.rms = summary.finite == 0 ? 0 : std::sqrt(squares / summary.finite);
    return summary;
}

// For callers outside row building, who do not need the summarised flag.
std::string samplesText(const std::vector<float>& samples, const std::string& separator) {
    bool summarised = false;
    return samplesField(samples, separator, &summarised);
}

namespace {

std::string samplesField(const std::vector<float>& samples, const std::string& separator,
                         bool* summarised) {
    const std::vector<SampleRun> runs = sampleRuns(samples);
    // At most four runs are listed in full; five distinct values, e.g. a ramp, switch to the range
    // form.
    if (runs.size() <= maxRunsShown) {
        return joined(runs, separator, runText);
    }
    *summarised = true;
    const SampleSummary summary = summarise(samples);
    // The count of non-finite samples is appended after the range, because summarise leaves them
    // out of the figures.
    std::string text = summary.finite == 0
                           ? std::string("no finite sample")
                           : floatText(summary.min) + " to " + floatText(summary.max) + ", rms " +
                                 rmsText(summary.rms);
    if (summary.nonFinite > 0) {
        text += separator + std::to_string(summary.nonFinite) + " not finite";
    }
    return text;
}

} // namespace

std::string floatText(float value) {
    if (std::isnan(value)) {
        // signbit keeps a negative NaN distinguishable as "-nan".
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char text[32];
    // to_chars with no precision gives the shortest text that parses back to the same float.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string bitsText(float value) {
    char text[16];
    // The raw IEEE-754 bits, e.g. 1.0f gives "0x3F800000".
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(std::bit_cast<uint32_t>(value)));
    return text;
}

std::string voltsText(float value) {
    if (!std::isfinite(value)) {
        return floatText(value);
    }
    char text[32];
    // Scaled to volts, 1.0 being 10 V: 0.5 gives "5".
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value) * 10.0);
    return text;
}

void BlockRows::blockDone(const RunResult& run, const BlockRecord& block) {
    // Rows accumulate in block order; summarised_ stays set once any block sets it.
    rows_.push_back(blockRow(run, block, separator_, &summarised_));
}

std::string runTable(const RunResult& run) {
    // Rebuilds the rows from the kept blocks with the table's separator. When blocks were not
    // kept, this gives a table with no rows.
    BlockRows rows(", ");
    for (const auto& block : run.blocks) {
        rows.blockDone(run, block);
    }
    return runTable(run, rows);
}

std::string runTable(const RunResult& run, const BlockRows& blockRows) {
    std::ostringstream out;
    out << "module \"" << run.module.id << "\" from " << run.library << '\n';
    // Length comes from the rows actually present, not run.blockCount: 100 rows of 64 samples
    // reports 6400 samples.
    const auto blockCount = static_cast<int64_t>(blockRows.rows().size());
    const int64_t samples = blockCount * run.blockSize;
    out << "block size " << run.blockSize << ", sample rate " << run.sampleRate << " Hz, "
        << blockCount << " blocks (" << samples << " samples, " << timeText(run, samples)
        << " s)\n";
    for (size_t i = 0; i < run.inputPins.size(); ++i) {
        // inputSources runs parallel to inputPins, index for index, as runModule fills them.
        out << pinLine(run, "input", run.inputPins[i]) << ": " << run.inputSources[i] << '\n';
    }
    for (int32_t pinId : run.outputPins) {
        out << pinLine(run, "output", pinId) << '\n';
    }
    // The legend mentions stream status and ranges only when the rows can contain them.
    out << "events are PIN=VALUE@OFFSET within the block"
        << (run.inputPins.empty() ? ""
                                  : ", and an input's stream status statusB (its first) or "
                                    "statusA (a change) PIN=1@OFFSET moving, PIN=0@OFFSET holding")
        << "; " << (run.inputPins.empty() ? "outputs are" : "inputs and outputs are")
        << " COUNT x VALUE (VOLTS, BITS)"
        << (blockRows.summarised() ? ", or MIN to MAX, rms RMS for a block of more than 4 runs"
                                   : "")
        << "\n\n";

    const std::vector<std::string> names = header(run);
    // Each column is as wide as its header or its widest field. Every field but the last is padded
    // to that width plus two spaces, e.g. width 5 and field "12" gives five spaces after it, so
    // lines carry no trailing spaces.
    std::vector<size_t> widths(names.size(), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        widths[i] = names[i].size();
    }
    for (const auto& row : blockRows.rows()) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    const auto print = [&](const std::vector<std::string>& row) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line += std::string(widths[i] - row[i].size() + 2, ' ');
            }
        }
        out << line << '\n';
    };
    print(names);
    for (const auto& row : blockRows.rows()) {
        print(row);
    }
    return out.str();
}

std::string runCsv(const RunResult& run) {
    // Inside fields CSV uses "; " so that lists do not add commas that would force quoting.
    BlockRows rows("; ");
    for (const auto& block : run.blocks) {
        rows.blockDone(run, block);
    }
    return runCsv(run, rows);
}

std::string runCsv(const RunResult& run, const BlockRows& blockRows) {
    std::ostringstream out;
    const auto print = [&](const std::vector<std::string>& row) {
        // Fields are joined by commas, each one quoted only where csvField requires it.
        std::string line;
        for (const auto& field : row) {
            if (!line.empty()) {
                line.push_back(',');
            }
            line += csvField(field);
        }
        out << line << '\n';
    };
    print(header(run));
    for (const auto& row : blockRows.rows()) {
        print(row);
    }
    return out.str();
}

nlohmann::ordered_json runJson(const RunResult& run) {
    // Built only from run.blocks, so blocks the run did not keep are absent from the JSON.
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const auto& block : run.blocks) {
        nlohmann::ordered_json events = nlohmann::ordered_json::array();
        for (const auto& event : block.events) {
            events.push_back({{"sample", event.sample},
                              {"offset", event.sample - block.firstSample},
                              {"kind", kindName(event.kind)},
                              {"pin", event.pinId},
                              {"label", event.label}});
        }
        // The call texts become a JSON array of strings.
        const nlohmann::ordered_json calls = callTexts(run, block);
        nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
        for (size_t i = 0; i < block.inputs.size(); ++i) {
            // Signals are paired with pin ids by position in inputPins and outputPins.
            inputs.push_back(signalJson(run.inputPins[i], block.inputs[i]));
        }
        nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
        for (size_t i = 0; i < block.outputs.size(); ++i) {
            outputs.push_back(signalJson(run.outputPins[i], block.outputs[i]));
        }
        blocks.push_back({{"index", block.index},
                          {"firstSample", block.firstSample},
                          {"processed", block.processed},
                          {"events", events},
                          {"calls", calls},
                          {"inputs", inputs},
                          {"outputs", outputs}});
    }
    nlohmann::ordered_json inputSources = nlohmann::ordered_json::array();
    for (size_t i = 0; i < run.inputPins.size(); ++i) {
        inputSources.push_back({{"pin", run.inputPins[i]}, {"source", run.inputSources[i]}});
    }
    return {{"library", run.library},
            {"module", run.module.id},
            {"blockSize", run.blockSize},
            {"sampleRate", run.sampleRate},
            {"inputs", inputSources},
            {"outputPins", run.outputPins},
            {"blocks", blocks}};
}

} // namespace mphost

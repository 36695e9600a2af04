// Reads any bytes as the options of `mphost run` and checks them the way run
// does before it loads anything: the command line (block size, sample rate,
// --seconds, --blocks), every --input (generators and sound-file channel
// selectors) and every --set, and the plan of events and blocks made from
// them, against a module with control inputs of each datatype, two audio
// inputs and two outputs. The input is the arguments after the library,
// separated by null bytes; the first eight bytes are the length of the
// sound files in frames, used when an --input names a file.
//
// Every refusal is a CLI11 error or a HostError with a message. What is
// accepted holds: a plan of 1 to maxRunBlocks blocks with every event inside
// the run, finite generated samples, and values and times that read back the
// same when written out again.
#include "Description.h"
#include "FuzzAssert.h"
#include "FuzzInput.h"
#include "HostError.h"
#include "InputFiles.h"
#include "InputSignal.h"
#include "PinValues.h"
#include "RunCommand.h"
#include "RunPlan.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

mphost::ModuleDescription testModule() {
    mphost::ModuleDescription module;
    module.id = "Fuzz Module";
    module.pins = {
        {0, "Gain", "in", "float", ""},      {1, "Count", "in", "int", ""},
        {2, "On", "in", "bool", ""},         {3, "Signal", "in", "float", "audio"},
        {4, "Side", "in", "float", "audio"}, {5, "Out", "out", "float", "audio"},
        {6, "Level", "out", "float", ""},
    };
    return module;
}

// The value as the shortest text that reads back as the same payload.
std::string valueText(const mphost::PinDescription& pin, const std::vector<unsigned char>& bytes) {
    if (pin.datatype == "float") {
        float value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, value);
        return std::string(text, result.ptr);
    }
    if (pin.datatype == "int") {
        int32_t value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        return std::to_string(value);
    }
    return bytes.at(0) != 0 ? "true" : "false";
}

// A --set read back: the same pin, sample and payload from its parts
// written out again, the time as a sample index.
void checkSetRoundTrip(const mphost::ModuleDescription& module, const std::string& text,
                       double sampleRate) {
    const mphost::SetRequest request = mphost::parseSetRequest(text, sampleRate);
    FUZZ_CHECK(request.sample >= 0, "a --set time is negative");
    const mphost::PinDescription& pin = mphost::targetPin(module, request);
    FUZZ_CHECK(pin.isInput() && !pin.isAudio(), "a --set reaches a pin that is no control input");
    const std::vector<unsigned char> bytes = mphost::encodeValue(pin, request.value);
    const std::string again =
        std::to_string(pin.id) + "=" + valueText(pin, bytes) + "@" + std::to_string(request.sample);
    const mphost::SetRequest reread = mphost::parseSetRequest(again, sampleRate);
    FUZZ_CHECK(reread.sample == request.sample, "a --set time does not read back");
    FUZZ_CHECK(&mphost::targetPin(module, reread) == &pin, "a --set pin does not read back");
    FUZZ_CHECK(mphost::encodeValue(pin, reread.value) == bytes, "a --set value does not read back");
}

// An --input read the way run reads it; true when it names a sound file.
bool checkInput(const mphost::ModuleDescription& module, const std::string& text) {
    const mphost::InputRequest request = mphost::parseInputRequest(text);
    const mphost::PinDescription& pin = mphost::inputPin(module, request);
    FUZZ_CHECK(pin.isInput() && pin.isAudio(), "an --input reaches a pin that is no audio input");
    FUZZ_CHECK(request.file.has_value() != mphost::isGenerator(request.source),
               "an --input is read as both or neither of a generator and a file");
    if (!request.file) {
        return false;
    }
    FUZZ_CHECK(!request.file->file.empty(), "an --input file is empty");
    FUZZ_CHECK(!request.file->channel || *request.file->channel >= 1,
               "an --input channel is below 1");
    return true;
}

// A generator's samples over the whole run.
void checkGenerator(const std::string& text, double sampleRate, int64_t totalSamples) {
    const mphost::InputRequest request = mphost::parseInputRequest(text);
    if (!mphost::isGenerator(request.source)) {
        return;
    }
    const mphost::SignalFunction signal =
        mphost::makeGenerator(request.source, sampleRate, totalSamples);
    for (const int64_t sample : {int64_t{0}, int64_t{1}, totalSamples / 2, totalSamples - 1}) {
        FUZZ_CHECK(std::isfinite(signal(std::max<int64_t>(sample, 0))),
                   "a generator gives a sample that is not finite");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput header(data, std::min<size_t>(size, 8));
    const int64_t fileFrames = std::max<int64_t>(header.take<int64_t>(), 0);
    std::vector<std::string> arguments{"run", "input.so"};
    if (size > 8) {
        std::string all(reinterpret_cast<const char*>(data) + 8, size - 8);
        size_t start = 0;
        for (size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
            arguments.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        arguments.push_back(all.substr(start));
    }

    CLI::App app("fuzz");
    mphost::RunOptions options;
    mphost::addRunCommand(app, options);
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::Error& error) {
        FUZZ_CHECK(error.get_exit_code() != 0 || std::strlen(error.what()) > 0,
                   "a command-line refusal without a message");
        return 0;
    }

    const mphost::ModuleDescription module = testModule();
    const mphost::RunSettings& settings = options.settings;
    FUZZ_CHECK(settings.blockSize >= 1, "the command line let a block size below 1 through");
    FUZZ_CHECK(settings.sampleRate > 0 && std::isfinite(settings.sampleRate),
               "the command line let a bad sample rate through");
    try {
        bool namesFile = false;
        for (const std::string& text : options.inputs) {
            namesFile = checkInput(module, text) || namesFile;
        }
        const mphost::RunPlan plan = mphost::planRun(
            module, settings, settings.blockSize, settings.sampleRate, namesFile ? fileFrames : 0);
        FUZZ_CHECK(plan.blockCount >= 1 && plan.blockCount <= mphost::maxRunBlocks,
                   "a run length outside 1 to maxRunBlocks blocks");
        FUZZ_CHECK(plan.totalSamples >= 1 &&
                       plan.totalSamples <= plan.blockCount * int64_t{settings.blockSize},
                   "a run's samples do not fit its blocks");
        FUZZ_CHECK(!plan.events.empty() && plan.events.front().sample == 0,
                   "the run does not start with its starting group");
        for (size_t i = 0; i < plan.events.size(); ++i) {
            FUZZ_CHECK(plan.events[i].sample < plan.totalSamples, "an event lies past the run");
            FUZZ_CHECK(i == 0 || plan.events[i - 1].sample <= plan.events[i].sample,
                       "the events are out of order");
        }
        for (const std::string& text : options.inputs) {
            checkGenerator(text, settings.sampleRate, plan.totalSamples);
        }
        for (const std::string& text : settings.setTexts) {
            checkSetRoundTrip(module, text, settings.sampleRate);
        }
    } catch (const mphost::HostError& error) {
        FUZZ_CHECK(std::strlen(error.what()) > 0, "a refusal without a message");
    }
    return 0;
}

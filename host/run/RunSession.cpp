/*
 * Runs one module of a library from start to end. runModule picks the module, resolves each
 * --input to a pin, and opens sound files, which can set the sample rate. It then gets the events
 * and length from planRun, builds generators for the inputs that are not files, and creates the
 * instance and its BlockEngine. Observers get started once, after pins, sources and counts are
 * filled in. Then for each block the input buffers are filled, the engine runs with that block's
 * events, every observer gets blockDone, and the record is kept if settings ask for it.
 */
#include "RunSession.h"

#include "HostError.h"
#include "InputFiles.h"
#include "ModuleInstance.h"
#include "MpTimedEvent.h"
#include "RecordingHost.h"
#include "RunPlan.h"
#include "TextConversion.h"

#include <algorithm>
#include <cstdio>

namespace mphost {

namespace {

const ModuleDescription& chooseModule(const LibraryDescription& description,
                                      const std::string& id) {
    // A library with no modules is an error; an empty id selects the first module.
    if (description.modules.empty()) {
        throw HostError("the description lists no module");
    }
    if (id.empty()) {
        return description.modules.front();
    }
    if (const ModuleDescription* module = description.findModule(id)) {
        return *module;
    }
    // The error lists every id the library describes, e.g. "a", "b".
    std::string known;
    for (const auto& module : description.modules) {
        known += (known.empty() ? "\"" : ", \"") + module.id + "\"";
    }
    throw HostError("unknown module id \"" + id + "\"; the library describes " + known);
}

} // namespace

RunResult runModule(const ModuleLibrary& library, const RunSettings& settings,
                    const std::vector<RunObserver*>& observers) {
    const LibraryDescription description = library.description();
    RunResult result;
    result.library = pathToUtf8(library.path());
    result.module = chooseModule(description, settings.moduleId);

    // The run's host; from here on its maxBlock() is the run's block size.
    RecordingHost host(settings.blockSize);
    // The block size is read back from the host, not taken from settings. That value is what the
    // plan, the buffers and the report use.
    const int32_t blockSize = host.maxBlock();
    result.blockSize = blockSize;

    std::vector<std::pair<int32_t, const InputRequest*>> inputRequests;
    std::vector<InputFileRequest> fileRequests;
    for (const InputRequest& request : settings.inputs) {
        const int32_t pin = inputPin(result.module, request).id;
        // Two --input options resolving to the same pin are rejected, and the error quotes the
        // earlier one.
        for (const auto& [other, earlier] : inputRequests) {
            if (other == pin) {
                throw HostError("--input '" + request.text + "': pin " + std::to_string(pin) +
                                " already takes '" + earlier->text + "'");
            }
        }
        if (request.file) {
            InputFileRequest file = *request.file;
            // The file request carries the resolved pin id as text, whatever form the user gave.
            file.pin = std::to_string(pin);
            fileRequests.push_back(std::move(file));
        }
        inputRequests.emplace_back(pin, &request);
    }
    // Sound files set the rate, unless it was given; mphost does not resample.
    InputFiles files(result.module, fileRequests);
    double sampleRate = settings.sampleRate;
    if (!files.empty()) {
        // A mismatch is an error only when the rate was given explicitly, e.g. a 44100 Hz file
        // with --sample-rate 48000. Otherwise the files' rate replaces the default.
        if (settings.sampleRateGiven && files.sampleRate() != sampleRate) {
            char rates[96];
            std::snprintf(rates, sizeof rates, " is at %.10g Hz, not the --sample-rate of %.10g Hz",
                          files.sampleRate(), sampleRate);
            throw HostError("'" + files.feeds().front().source + "'" + rates +
                            "; mphost does not resample");
        }
        sampleRate = files.sampleRate();
    }
    result.sampleRate = sampleRate;

    const RunPlan plan = planRun(result.module, settings, blockSize, sampleRate, files.frames());
    const std::vector<ScheduledEvent>& events = plan.events;
    const int64_t blockCount = plan.blockCount;
    const int64_t totalSamples = plan.totalSamples;

    std::vector<std::pair<int32_t, SignalFunction>> signals;
    for (const auto& [pin, request] : inputRequests) {
        if (!request->file) {
            // Generators get the run's rate and total length; file inputs are fed separately
            // below.
            signals.emplace_back(pin, makeGenerator(request->source, sampleRate, totalSamples));
        }
    }

    // The host's rate is set before the module instance is created from it.
    host.sampleRate = sampleRate;
    ModuleInstance instance(*library.factory(), result.module.id, host);
    BlockEngine engine(instance.plugin(), host, result.module);
    engine.start();
    result.outputPins = engine.outputPins();
    result.inputPins = engine.inputPins();
    // Each input's signal, by its index in inputPins; null: silence.
    std::vector<const SignalFunction*> inputSignals(result.inputPins.size(), nullptr);
    for (size_t i = 0; i < result.inputPins.size(); ++i) {
        result.inputSources.push_back("silence");
        // Inputs with neither a generator nor a file stay null and are reported as "silence";
        // otherwise the source text comes from the matching request.
        for (size_t r = 0; r < signals.size(); ++r) {
            if (signals[r].first == result.inputPins[i]) {
                inputSignals[i] = &signals[r].second;
                for (const auto& [pin, request] : inputRequests) {
                    if (pin == signals[r].first) {
                        result.inputSources.back() = request->source;
                    }
                }
            }
        }
    }
    // Each file feed's index in inputPins.
    std::vector<size_t> fileInputs;
    for (const auto& feed : files.feeds()) {
        const auto at = std::find(result.inputPins.begin(), result.inputPins.end(), feed.pinId);
        fileInputs.push_back(static_cast<size_t>(at - result.inputPins.begin()));
        // A file feed's source replaces "silence" for its pin.
        result.inputSources[fileInputs.back()] = feed.source;
    }
    result.blockCount = blockCount;
    result.sampleCount = totalSamples;
    for (RunObserver* observer : observers) {
        observer->started(result);
    }

    // The plan's events are in sample order, and next only moves forward. Each event goes to
    // exactly one block, the first whose end lies past its sample: with 64-sample blocks, an event
    // at sample 130 lands in block 2 (128–191).
    auto next = events.begin();
    for (int64_t block = 0; block < blockCount; ++block) {
        const int64_t start = block * blockSize;
        const int64_t end = start + blockSize;
        std::vector<ScheduledEvent> inBlock;
        for (; next != events.end() && next->sample < end; ++next) {
            inBlock.push_back(*next);
        }
        for (size_t i = 0; i < inputSignals.size(); ++i) {
            if (inputSignals[i] != nullptr) {
                std::vector<float>& buffer = engine.inputBuffer(i);
                for (size_t s = 0; s < buffer.size(); ++s) {
                    // Generators are called with absolute sample indices, so a signal continues
                    // unbroken across blocks.
                    buffer[s] = (*inputSignals[i])(start + static_cast<int64_t>(s));
                }
            }
        }
        if (!files.empty()) {
            // Files are read one block at a time, and each feed is copied into its input's buffer.
            files.read(blockSize);
            for (size_t f = 0; f < fileInputs.size(); ++f) {
                files.copy(f, engine.inputBuffer(fileInputs[f]).data());
            }
        }
        BlockRecord record = engine.runBlock(inBlock);
        for (RunObserver* observer : observers) {
            observer->blockDone(result, record);
        }
        // Without keepBlocks the record is dropped after the observers see it, so a long run does
        // not hold every block's samples.
        if (settings.keepBlocks) {
            result.blocks.push_back(std::move(record));
        }
    }
    return result;
}

} // namespace mphost

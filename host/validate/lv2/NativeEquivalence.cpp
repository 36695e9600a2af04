// lv2-native-equivalence: every plug-in of the bundle against the same
// module kind of the native module library built beside it, both driven with
// the same input samples and control values, compared bit for bit, at each
// rate of the runner's passes: the plug-in instantiated at the context's
// rate, the native module told the same. The native side runs in the
// framework's driver, as `mphost run` and the adapter run a module (it
// honours the module's sleep); the bundle's plug-in
// i is the native description's module kind i, its port i the module's i-th
// pin by id.
#include "Datatypes.h"
#include "HostError.h"
#include "ModuleInstance.h"
#include "ModuleLibrary.h"
#include "MpDriver.h"
#include "MpResult.h"
#include "MpTimedEvent.h"
#include "guard/GuardedInput.h"
#include "lv2/Instance.h"
#include "lv2/LoadedBundle.h"
#include "lv2/Lv2Catalogue.h"
#include "runner/CheckRunner.h"
#include "session/CheckSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mpvalidate {

namespace {

constexpr int blocks = 12;

// The step of the control values in a block: changes at blocks 2, 4 and 9.
int stepOf(int block) {
    return block < 2 ? 0 : block < 4 ? 1 : block < 9 ? 2 : 3;
}

// Blocks 5 to 8 hold the last input sample of block 4, so that a module that
// sleeps on a still input can; the others carry the test signal.
bool holdsStill(int block) {
    return block >= 5 && block <= 8;
}

std::string blockText(int block) {
    std::string text = "block " + std::to_string(block + 1);
    if (block > 0 && stepOf(block) != stepOf(block - 1)) {
        text += " (control inputs changed at its start)";
    } else if (holdsStill(block)) {
        text += " (inputs holding still)";
    }
    return text;
}

// The payload of a control value for the pin, by the rule the adapter
// follows for a control port's number.
MpPayload payload(const PinDescription& pin, float value) {
    const auto code = mphost::datatypeCode(pin).value_or(mpFloatControlData);
    return mpPayloadFromNumber(static_cast<MpDatatype>(code), value);
}

std::string kindText(bool audio, bool input) {
    return std::string(audio ? "an audio-rate" : "a control") + (input ? " input" : " output");
}

void compareModule(const CheckContext& context, const LoadedLv2Bundle& loaded,
                   const Lv2Plugin& plugin, gmpi::IMpFactory& factory,
                   const ModuleDescription& module) {
    std::vector<PinDescription> pins = module.pins;
    std::sort(pins.begin(), pins.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    const std::string who = quotedUri(plugin);
    require(pins.size() == plugin.portCount, who + " has " + std::to_string(plugin.portCount) +
                                                 " ports, but the native module \"" + module.id +
                                                 "\" has " + std::to_string(pins.size()) + " pins");
    for (uint32_t i = 0; i < plugin.portCount; ++i) {
        const Lv2Port* port = plugin.port(i);
        require(port != nullptr, who + " has no port " + std::to_string(i) + " for pin " +
                                     std::to_string(pins[i].id));
        require(port->isAudio() == pins[i].isAudio() && port->input == pins[i].isInput(),
                who + ": " + portText(*port) + " is " + kindText(port->isAudio(), port->input) +
                    ", but its pin " + std::to_string(pins[i].id) + " of \"" + module.id +
                    "\" is " + kindText(pins[i].isAudio(), pins[i].isInput()));
    }
    const Lv2Binary& binary = loaded.binaryOf(plugin);
    for (const int32_t size : context.blockSizes) {
        const std::string at = who + ", block size " + std::to_string(size);
        noteProgress(at);
        MpDriver host(size);
        // The rate the plug-in below is instantiated at.
        host.sampleRate = context.sampleRate;
        mphost::ModuleInstance native(factory, module.id, host);
        host.attach(&native.plugin());
        std::vector<std::vector<float>> buffers(plugin.portCount);
        for (uint32_t i = 0; i < plugin.portCount; ++i) {
            if (pins[i].isAudio()) {
                buffers[i].assign(static_cast<size_t>(size), 0.0f);
                const int32_t result = pins[i].isInput()
                                           ? host.connectInput(pins[i].id, buffers[i].data())
                                           : host.connectOutput(pins[i].id, buffers[i].data());
                require(result == mpOk, "the native module refuses a buffer for pin " +
                                            std::to_string(pins[i].id) + " (result " +
                                            std::to_string(result) + ")");
            }
        }
        const int32_t activated = native.plugin().activate();
        require(activated == mpOk,
                "the native module's activate failed (result " + std::to_string(activated) + ")");
        Lv2Instance lv2(binary, plugin, loaded.bundle.folder, context, size);
        lv2.activate();
        std::vector<float> held(plugin.portCount, 0.0f);
        for (int block = 0; block < blocks; ++block) {
            if (block == 0) {
                host.addInitialUpdate(0);
            }
            lv2.prepare(size);
            for (uint32_t i = 0; i < plugin.portCount; ++i) {
                const Lv2Port& port = *plugin.port(i);
                const PinDescription& pin = pins[i];
                if (port.type == Lv2PortType::Control && port.input) {
                    const float value = controlStep(port, stepOf(block));
                    lv2.control(i) = value;
                    if (block == 0 || value != controlStep(port, stepOf(block - 1))) {
                        host.addValue(0, pin.id, payload(pin, value));
                    }
                } else if (port.isAudio() && port.input) {
                    float* samples = lv2.block(i);
                    for (int32_t s = 0; s < size; ++s) {
                        samples[s] = holdsStill(block)
                                         ? held[i]
                                         : testSignal(context.seed, pin.id, uint64_t(block), s);
                    }
                    held[i] = samples[size - 1];
                    std::copy(samples, samples + size, buffers[i].begin());
                }
            }
            lv2.runPrepared(blockText(block));
            const bool processed = host.process(size) > 0;
            for (uint32_t i = 0; i < plugin.portCount; ++i) {
                if (!pins[i].isAudio() || pins[i].isInput()) {
                    continue;
                }
                const float* got = lv2.block(i);
                for (int32_t s = 0; s < size; ++s) {
                    const float want = buffers[i][static_cast<size_t>(s)];
                    if (std::bit_cast<uint32_t>(got[s]) != std::bit_cast<uint32_t>(want)) {
                        throw CheckFailure(at + ", " + portText(*plugin.port(i)) + ", " +
                                           blockText(block) + ": sample " + std::to_string(s) +
                                           " is " + hexBits(got[s]) + " through LV2, but " +
                                           hexBits(want) + " natively" +
                                           (processed ? "" : " (the native module slept)"));
                    }
                }
            }
        }
    }
}

CheckResult nativeEquivalence(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    const std::filesystem::path& folder = loaded.bundle.folder;
    // Beside the bundle, or beside the folder of bundles a build makes
    // (<build>/lv2/<name>.lv2 and <build>/<name>.so).
    const std::string file = folder.stem().string() + ".so";
    std::filesystem::path nativePath = folder.parent_path() / file;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(nativePath, ignored)) {
        nativePath = folder.parent_path().parent_path() / file;
    }
    if (!std::filesystem::is_regular_file(nativePath, ignored)) {
        return {Status::Skip, "no native module library " + file +
                                  " beside the bundle or its folder to compare with"};
    }
    std::unique_ptr<mphost::ModuleLibrary> library;
    mphost::LibraryDescription description;
    gmpi::IMpFactory* factory = nullptr;
    try {
        library = std::make_unique<mphost::ModuleLibrary>(nativePath);
        description = library->description();
        factory = library->factory();
    } catch (const mphost::HostError& error) {
        throw CheckFailure("the native library beside the bundle: " + std::string(error.what()));
    }
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        const int32_t index = loaded.binaryOf(plugin).indexOf(plugin.uri);
        require(index >= 0 && static_cast<size_t>(index) < description.modules.size(),
                quotedUri(plugin) + " is plug-in " + std::to_string(index) +
                    " of lv2_descriptor, but " + quotedPath(nativePath.filename()) + " describes " +
                    std::to_string(description.modules.size()) + " module kinds");
        compareModule(context, loaded, plugin, *factory,
                      description.modules[static_cast<size_t>(index)]);
    }
    return {};
}

} // namespace

std::vector<CheckInfo> lv2NativeChecks() {
    return {
        atEveryRate({"lv2-native-equivalence",
                     "every plug-in renders the same bits as its module kind in the native library "
                     "beside the bundle, with the same inputs and control values changed at block "
                     "boundaries",
                     nativeEquivalence}),
    };
}

} // namespace mpvalidate

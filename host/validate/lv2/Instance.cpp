/*
 * Wraps one instantiated LV2 plug-in so that checks can run it block by block and inspect every
 * sample. The constructor creates a guarded buffer for each audio and CV port and a control value
 * for every port index, instantiates the plug-in with no host features, and connects all ports
 * through prepare(0). run calls prepare, which places the buffers, fills the inputs with the
 * seeded test signal, fills the outputs with an unwritten marker and reconnects every port, then
 * runPrepared, which calls the plug-in's run and checks the buffers afterwards. Calls into the
 * plug-in go through counted, which can tally heap allocations and lock calls and record the first
 * function where they occurred.
 */
#include "lv2/Instance.h"

#include "AllocationCounter.h"
#include "allocation/LockImports.h"
#include "guard/GuardedBuffer.h"
#include "guard/GuardedInput.h"
#include "runner/Check.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace mpvalidate {

namespace {

// CV ports count as audio here, as isAudio says.
bool wanted(const Lv2Port& port, bool input) {
    return port.isAudio() && (input ? port.input : port.output);
}

// The indices follow the order of plugin.ports, which is index order.
std::vector<uint32_t> audioPorts(const Lv2Plugin& plugin, bool input) {
    std::vector<uint32_t> ports;
    for (const Lv2Port& port : plugin.ports) {
        if (wanted(port, input)) {
            ports.push_back(port.index);
        }
    }
    return ports;
}

} // namespace

// Step 0 gives the start value. A toggled port flips on odd steps and returns to the start on even
// ones: from 0 it goes 0, 1, 0, 1. Other ports cycle through 75% of the range, the maximum and the
// minimum. With a range of 0 to 10, steps 1 to 4 give 7.5, 10, 0, 7.5; an integer port gives 8 for
// 7.5.
float controlStep(const Lv2Port& port, int step) {
    const float start = port.startValue();
    if (step == 0) {
        return start;
    }
    if (port.toggled) {
        return step % 2 == 1 ? (start != 0.0f ? 0.0f : 1.0f) : start;
    }
    // A missing bound falls back to a span that covers both the start value and 0 to 1.
    const float low = port.minimum.value_or(std::min(start, 0.0f));
    const float high = port.maximum.value_or(std::max(start, 1.0f));
    const int phase = (step - 1) % 3;
    const float value = phase == 0 ? low + 0.75f * (high - low) : phase == 1 ? high : low;
    return port.integer ? std::round(value) : value;
}

std::vector<uint32_t> audioInputs(const Lv2Plugin& plugin) {
    return audioPorts(plugin, true);
}

std::vector<uint32_t> audioOutputs(const Lv2Plugin& plugin) {
    return audioPorts(plugin, false);
}

// controls has one entry for each index below portCount, so it can be indexed directly by port
// index. Control outputs and indices without a port keep 0.
Lv2Instance::Lv2Instance(const Lv2Binary& binary, const Lv2Plugin& plugin,
                         const std::filesystem::path& bundle, const CheckContext& context,
                         int32_t capacity, Lv2InstanceOptions options)
    : plugin(plugin), descriptor(binary.require(plugin.uri)), seed(context.seed),
      options(std::move(options)), controls(plugin.portCount, 0.0f) {
    for (const Lv2Port& port : plugin.ports) {
        if (port.isAudio()) {
            buffers.emplace(port.index, std::make_unique<Lv2PortBuffer>(portText(port), capacity));
        } else if (port.type == Lv2PortType::Control && port.input) {
            controls[port.index] = port.startValue();
        }
    }
    const LV2_Feature* const noFeatures[] = {nullptr};
    // The bundle path passed to instantiate always ends with "/".
    const std::string path = bundle.string() + "/";
    handle = descriptor.instantiate(&descriptor, context.sampleRate, path.c_str(), noFeatures);
    require(handle != nullptr, quotedUri(plugin) + ": instantiate returned null at " +
                                   std::to_string(static_cast<long>(context.sampleRate)) +
                                   " Hz with no host features");
    // Connects every port once with zero frames, so the instance has all ports connected before
    // any run.
    prepare(0);
}

// deactivate is called only if activate was called without a later deactivate; cleanup is always
// called.
Lv2Instance::~Lv2Instance() {
    if (active && descriptor.deactivate != nullptr) {
        descriptor.deactivate(handle);
    }
    descriptor.cleanup(handle);
}

// The lock counter runs inside the allocation counter. The totals add up across calls, but the
// function name is kept only from the first call that counted anything, e.g. "... in run".
template <typename Call> void Lv2Instance::counted(const char* name, Call call) {
    if (options.countAllocations) {
        mphost::startCountingAllocations();
    }
    if (options.countLocks) {
        startCountingLocks();
    }
    call();
    if (options.countLocks) {
        const long count = stopCountingLocks();
        if (count > 0 && lockCount == 0) {
            lockFunction = std::string(firstCountedLock()) + " in " + name;
        }
        lockCount += count;
    }
    if (options.countAllocations) {
        const long count = mphost::stopCountingAllocations();
        if (count > 0 && allocationCount == 0) {
            allocationFunction = std::string(mphost::firstCountedAllocation()) + " in " + name;
        }
        allocationCount += count;
    }
}

// activate is counted; deactivate is not.
void Lv2Instance::activate() {
    if (descriptor.activate != nullptr) {
        counted("activate", [this] { descriptor.activate(handle); });
    }
    active = true;
}

void Lv2Instance::deactivate() {
    if (descriptor.deactivate != nullptr) {
        descriptor.deactivate(handle);
    }
    active = false;
}

void Lv2Instance::connect(uint32_t port, void* data) {
    counted("connect_port", [&] { descriptor.connect_port(handle, port, data); });
}

// The buffers are placed first, because block() is read after placing. The input signal depends on
// blocks, so each run gets new samples. The outputs are then filled with the bit pattern of
// unwrittenTag, so any sample the plug-in leaves alone can be found afterwards.
void Lv2Instance::prepare(int32_t frames, Lv2Placement placement) {
    this->frames = frames;
    this->placement = placement;
    for (const auto& [index, buffer] : buffers) {
        buffer->place(frames, placement);
    }
    for (const Lv2Port& port : plugin.ports) {
        if (!port.input || !port.isAudio()) {
            continue;
        }
        float* samples = buffers.at(port.index)->block();
        for (int32_t i = 0; i < frames; ++i) {
            samples[i] = testSignal(seed, static_cast<int32_t>(port.index), blocks, i);
        }
    }
    for (const auto& [index, buffer] : buffers) {
        // port() is never null here: buffers are made only for ports that exist.
        if (plugin.port(index)->output) {
            std::fill(buffer->block(), buffer->block() + frames,
                      std::bit_cast<float>(GuardedBuffer::unwrittenTag));
        }
    }
    for (uint32_t index = 0; index < plugin.portCount; ++index) {
        const Lv2Port* port = plugin.port(index);
        void* data = nullptr;
        // Indices without a port, and ports listed in options.unconnected, are connected to null.
        // With inPlace, the output index inPlace->second shares the buffer of the input
        // inPlace->first.
        if (port == nullptr || options.unconnected.count(index) != 0) {
            data = nullptr;
        } else if (options.inPlace && options.inPlace->second == index) {
            data = buffers.at(options.inPlace->first)->block();
        } else if (port->isAudio()) {
            data = buffers.at(index)->block();
        } else if (port->type == Lv2PortType::Control) {
            data = &controls[index];
        }
        connect(index, data);
    }
}

// Returns null for a control port or an index without a port.
float* Lv2Instance::block(uint32_t port) const {
    const auto found = buffers.find(port);
    return found == buffers.end() ? nullptr : found->second->block();
}

std::string Lv2Instance::where(const std::string& what) const {
    return quotedUri(plugin) + ", block size " + std::to_string(frames) +
           (what.empty() ? "" : ", " + what);
}

// Each audio input is copied before run, so that a write into an input can be found. blocks is
// advanced after the call, so the next prepare produces the next block of the signal.
void Lv2Instance::runPrepared(const std::string& what) {
    inputCopies.clear();
    for (const uint32_t port : audioInputs(plugin)) {
        const float* samples = block(port);
        inputCopies[port].assign(samples, samples + frames);
    }
    counted("run", [this] { descriptor.run(handle, static_cast<uint32_t>(frames)); });
    ++blocks;
    const bool shared = options.inPlace.has_value();
    for (const auto& [index, buffer] : buffers) {
        const Lv2Port& port = *plugin.port(index);
        // A Padded placement skips the damage check; the other placements report the damage that
        // the buffer describes.
        const auto damage = placement == Lv2Placement::Padded ? std::nullopt : buffer->damage();
        if (damage) {
            throw CheckFailure(where(what) + ": run wrote " + *damage + " of " + portText(port));
        }
        // Unconnected ports are still checked for damage but not for their contents.
        if (options.unconnected.count(index) != 0) {
            continue;
        }
        if (port.input) {
            // The input that shares its buffer with an output is skipped, because the plug-in may
            // overwrite it.
            if (shared && options.inPlace->first == index) {
                continue;
            }
            const std::vector<float>& copy = inputCopies.at(index);
            for (int32_t i = 0; i < frames; ++i) {
                // The samples are compared as bits, so a changed NaN or a change of the sign of
                // zero also counts as a write.
                if (std::bit_cast<uint32_t>(buffer->block()[i]) !=
                    std::bit_cast<uint32_t>(copy[static_cast<size_t>(i)])) {
                    throw CheckFailure(where(what) + ": run wrote into the input " +
                                       portText(port) + " at sample " + std::to_string(i));
                }
            }
            continue;
        }
        // An in-place output is read from the input's buffer, which is where the plug-in wrote it.
        const float* samples = shared && options.inPlace->second == index
                                   ? buffers.at(options.inPlace->first)->block()
                                   : buffer->block();
        // (Messages are built only on a failure: these loops see every sample.)
        for (int32_t i = 0; i < frames; ++i) {
            // The marker test comes before the finiteness test, so a sample left unwritten is
            // reported as such and not as a non-finite value.
            if (std::bit_cast<uint32_t>(samples[i]) == GuardedBuffer::unwrittenTag) {
                throw CheckFailure(where(what) + ": sample " + std::to_string(i) + " of " +
                                   portText(port) + " was not written");
            }
            if (!std::isfinite(samples[i])) {
                throw CheckFailure(where(what) + ": sample " + std::to_string(i) + " of " +
                                   portText(port) + " is " + std::to_string(samples[i]) +
                                   ", not finite");
            }
        }
    }
}

// The same as calling prepare and then runPrepared. Calling runPrepared alone reruns on the
// connections already made, with the signal prepare wrote before.
void Lv2Instance::run(int32_t frames, const std::string& what, Lv2Placement placement) {
    prepare(frames, placement);
    runPrepared(what);
}

} // namespace mpvalidate

// The LV2 adapter: drives a module instance, created through the library's
// own factory, from an LV2 host's calls, through the framework's driver
// (MpDriver), which is the module's host object and owns the blocks, the
// events, sleep and wake. The module sees blocks of at most blockLimit
// samples, buffers that are always valid, and pin-value events at the start
// of a block. This file maps the LV2 ports onto the driver.
//
// What the adapter does with each thing an LV2 host may do:
//   - instantiate: a sample rate that is not a positive finite number, a
//     module the factory refuses or memory running out give null; nothing
//     throws. No feature is required; none is used.
//   - connect_port: stores the pointer (null included), at any time; the
//     buffers are handed to the module in run. What run does with each port
//     (where an input is read from, whether it is copied, which control
//     ports are read) is worked out again at the first run after a
//     connect_port or activate, or when the run length changes.
//   - activate: the first activate uses the instance made at instantiate
//     and allocates nothing; each later one, after the instance has run,
//     replaces it with a new one, so that every activation starts from the
//     same state. The first run after it sends evInitialUpdate with every
//     control input's value.
//   - run(n): n = 0 does nothing. A longer run is cut into blocks of at most
//     blockLimit samples. Control inputs are read once per run and a changed
//     value (after conversion to the pin's datatype) becomes an evPinValue at
//     offset 0 of the run's first block. An unconnected audio input reads
//     silence, an unconnected audio output writes into a scratch block, an
//     unconnected control input holds its default. An audio input whose
//     buffer overlaps an output's anywhere in the run is copied first, block
//     by block, so the module reads its input intact. While the module
//     sleeps, blocks with no changed control and no input sample that
//     differs from that input's last sample are not processed, and every
//     output holds the module's last rendered sample.
//     A run before activate writes silence to the connected audio outputs.
//     run allocates nothing, takes no lock and makes no system call.
//   - deactivate: runs give silence until the next activate, which replaces
//     the instance; cleanup releases the instance and frees everything.
#include "MpLv2Plugin.h"

#include "IMpFactory.h"
#include "IMpPlugin.h"
#include "MpDriver.h"
#include "MpEntry.h"
#include "MpPayload.h"
#include "MpResult.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The longest block the module is given; a longer run is cut into blocks of
// this size.
constexpr uint32_t blockLimit = 4096;

struct PortState {
    const MpLv2Port* info = nullptr;
    void* connected = nullptr; // what the host connected, or null
    // Audio ports: the adapter's own block, for an input that is unconnected
    // or shares memory with an output, and for an unconnected output.
    float* scratch = nullptr;
    uint32_t sent = 0;   // control inputs: the payload's four bytes last sent
    uint32_t read = 0;   // and the port's word last read (unchanged: no work)
    float posted = 0.0f; // control outputs: the last value posted
};

bool isAudio(const MpLv2Port& port) {
    return port.kind == MpLv2PortKind::audioIn || port.kind == MpLv2PortKind::audioOut;
}

MpDatatype datatypeOf(const MpLv2Port& port) {
    return static_cast<MpDatatype>(port.datatype);
}

size_t controlInputsOf(const MpLv2Plugin& plugin) {
    return static_cast<size_t>(
        std::count_if(plugin.ports, plugin.ports + plugin.portCount,
                      [](const MpLv2Port& port) { return port.kind == MpLv2PortKind::controlIn; }));
}

// The host's calls land in the driver; the adapter observes only the values
// posted for control outputs.
class Lv2Adapter final : private MpHostObserver {
public:
    // sampleRate: instantiate's, what the module reads as its rate.
    Lv2Adapter(const MpLv2Plugin& plugin, double sampleRate);
    ~Lv2Adapter() { releaseModule(); }
    Lv2Adapter(const Lv2Adapter&) = delete;
    Lv2Adapter& operator=(const Lv2Adapter&) = delete;

    // Makes a new module instance; false when the factory refuses.
    bool createModule();
    void releaseModule();
    void connect(uint32_t port, void* data) {
        if (port < ports_.size()) {
            ports_[port].connected = data;
            planFrames_ = 0;
        }
    }
    void activate();
    void deactivate() {
        active_ = false;
        planFrames_ = 0;
    }
    // The usual run (planned for this length) converts only a changed control.
    void run(uint32_t frames) {
        if (frames != planFrames_) {
            if (!prepare(frames)) {
                return;
            }
        } else {
            for (size_t i = 0; i < liveInputs_; ++i) {
                PortState& port = *readInputs_[i];
                const float value = *static_cast<const float*>(port.connected);
                if (std::bit_cast<uint32_t>(value) != port.read) {
                    addValue(port, value);
                }
            }
        }
        moduleRan_ = driver_.process(static_cast<int32_t>(frames)) > 0 || moduleRan_;
        for (size_t i = 0; i < liveOutputs_; ++i) {
            *static_cast<float*>(writeOutputs_[i]->connected) = writeOutputs_[i]->posted;
        }
    }

private:
    void pinValuePosted(int32_t position, int32_t pinId, int32_t size, const void* data) override;
    // A run before activate (silence; false) or the first after connect_port,
    // activate or with a new length: plans again, converts every control.
    MP_NOINLINE bool prepare(uint32_t frames);
    void plan(uint32_t frames);
    // Converts every control input; a value event for each whose payload
    // changed (for every one, and evInitialUpdate, when that is due).
    void collectAll();
    MP_NOINLINE void addValue(PortState& port, float value);

    const MpLv2Plugin& plugin_;
    MpDriver driver_;
    gmpi::IMpPlugin* module_ = nullptr;
    std::vector<PortState> ports_;
    // The ports of each kind (by MpLv2PortKind), so that run visits only
    // those it needs.
    std::vector<PortState*> byKind_[4];
    std::vector<PortState*>& audioInputs_ = byKind_[0];
    std::vector<PortState*>& audioOutputs_ = byKind_[1];
    std::vector<PortState*>& controlInputs_ = byKind_[2];
    std::vector<PortState*>& controlOutputs_ = byKind_[3];
    // The run's plan: the connected control ports, the first liveInputs_ of
    // readInputs_ and the first liveOutputs_ of writeOutputs_. planFrames_
    // is the run length it was made for (while active); 0: make it again.
    std::vector<PortState*> readInputs_;
    std::vector<PortState*> writeOutputs_;
    size_t liveInputs_ = 0;
    size_t liveOutputs_ = 0;
    uint32_t planFrames_ = 0;
    std::vector<float> scratch_;
    bool active_ = false;
    bool moduleRan_ = false;
    bool initialUpdateDue_ = false;
};

Lv2Adapter::Lv2Adapter(const MpLv2Plugin& plugin, double sampleRate)
    : plugin_(plugin),
      driver_(blockLimit, MpDriver::Sleep::skipAndHold, controlInputsOf(plugin) + 1),
      ports_(plugin.portCount) {
    driver_.answerBlockLength = true;
    driver_.sampleRate = sampleRate;
    size_t audioPorts = 0;
    for (uint32_t i = 0; i < plugin.portCount; ++i) {
        ports_[i].info = &plugin.ports[i];
        audioPorts += isAudio(plugin.ports[i]) ? 1 : 0;
    }
    scratch_.assign(audioPorts * blockLimit, 0.0f);
    size_t next = 0;
    for (auto& port : ports_) {
        if (isAudio(*port.info)) {
            port.scratch = scratch_.data() + next * blockLimit;
            ++next;
        }
        byKind_[static_cast<int>(port.info->kind)].push_back(&port);
    }
    // Only control outputs need the values the module posts.
    driver_.observer = controlOutputs_.empty() ? nullptr : this;
    readInputs_.assign(controlInputs_.size(), nullptr);
    writeOutputs_.assign(controlOutputs_.size(), nullptr);
}

bool Lv2Adapter::createModule() {
    releaseModule();
    void* factoryObject = nullptr;
    if (MP_GetFactory(&factoryObject) != mpOk || factoryObject == nullptr) {
        return false;
    }
    auto* unknown = static_cast<gmpi::IMpUnknown*>(factoryObject);
    void* factoryInterface = nullptr;
    if (unknown->QueryInterface(gmpi::MP_IID_FACTORY, &factoryInterface) != mpOk ||
        factoryInterface == nullptr) {
        return false;
    }
    unknown->Release();
    auto* factory = static_cast<gmpi::IMpFactory*>(factoryInterface);
    void* instance = nullptr;
    const int32_t created = factory->createModule(plugin_.moduleId, 0, &driver_, &instance);
    factory->Release();
    if (created != mpOk || instance == nullptr) {
        return false;
    }
    auto* instanceUnknown = static_cast<gmpi::IMpUnknown*>(instance);
    void* plugin = nullptr;
    instanceUnknown->QueryInterface(gmpi::MP_IID_PLUGIN, &plugin);
    instanceUnknown->Release();
    if (plugin == nullptr) {
        return false;
    }
    module_ = static_cast<gmpi::IMpPlugin*>(plugin);
    driver_.attach(module_);
    // The host's buffers are given in run; until then each pin has its
    // scratch block, so it never holds a pointer the host has taken back.
    // Connected here, where memory may be taken, not in activate.
    for (PortState* input : audioInputs_) {
        driver_.connectInput(input->info->pinId, nullptr, input->scratch);
    }
    for (PortState* output : audioOutputs_) {
        driver_.connectOutput(output->info->pinId, nullptr, output->scratch);
    }
    moduleRan_ = false;
    for (auto& port : ports_) {
        port.posted = 0.0f;
    }
    return true;
}

void Lv2Adapter::releaseModule() {
    planFrames_ = 0;
    driver_.attach(nullptr);
    if (module_ != nullptr) {
        module_->Release();
        module_ = nullptr;
    }
}

void Lv2Adapter::activate() {
    if (moduleRan_ || module_ == nullptr) {
        // A module that fails to come back leaves the adapter silent.
        if (!createModule()) {
            return;
        }
    }
    module_->activate();
    active_ = true;
    initialUpdateDue_ = true;
    planFrames_ = 0;
}

void Lv2Adapter::pinValuePosted(int32_t, int32_t pinId, int32_t size, const void* data) {
    for (PortState* port : controlOutputs_) {
        if (port->info->pinId == pinId) {
            mpNumberFromPayload(datatypeOf(*port->info), size, data, port->posted);
        }
    }
}

bool overlaps(const float* a, const float* b, uint32_t length) {
    const auto first = reinterpret_cast<uintptr_t>(a);
    const auto second = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = length * sizeof(float);
    return first < second + bytes && second < first + bytes;
}

void Lv2Adapter::plan(uint32_t frames) {
    // An input is copied when its buffer meets an output's anywhere in the
    // run: each block then reads the input before an output is written.
    for (PortState* input : audioInputs_) {
        auto* source = static_cast<float*>(input->connected);
        bool copy = source == nullptr;
        for (const PortState* output : audioOutputs_) {
            copy = copy || (output->connected != nullptr &&
                            overlaps(source, static_cast<const float*>(output->connected), frames));
        }
        driver_.connectInput(input->info->pinId, source, copy ? input->scratch : nullptr);
    }
    for (PortState* output : audioOutputs_) {
        auto* target = static_cast<float*>(output->connected);
        driver_.connectOutput(output->info->pinId, target,
                              target == nullptr ? output->scratch : nullptr);
    }
    liveInputs_ = 0;
    for (PortState* input : controlInputs_) {
        if (input->connected != nullptr) {
            readInputs_[liveInputs_++] = input;
        }
    }
    liveOutputs_ = 0;
    for (PortState* output : controlOutputs_) {
        if (output->connected != nullptr) {
            writeOutputs_[liveOutputs_++] = output;
        }
    }
    planFrames_ = frames;
}

void Lv2Adapter::addValue(PortState& port, float value) {
    port.read = std::bit_cast<uint32_t>(value);
    // All four bytes count: a bool's unused ones are zero on both sides.
    const MpPayload payload =
        mpPayloadFromNumber(datatypeOf(*port.info), value, port.info->defaultValue);
    uint32_t now = 0;
    std::memcpy(&now, payload.bytes, 4);
    if (!initialUpdateDue_ && now == port.sent) {
        return;
    }
    port.sent = now;
    driver_.addValue(0, port.info->pinId, payload);
}

void Lv2Adapter::collectAll() {
    if (initialUpdateDue_) {
        driver_.addInitialUpdate(0);
    }
    for (PortState* port : controlInputs_) {
        const float value = port->connected != nullptr ? *static_cast<const float*>(port->connected)
                                                       : port->info->defaultValue;
        addValue(*port, value);
    }
    initialUpdateDue_ = false;
}

bool Lv2Adapter::prepare(uint32_t frames) {
    if (frames == 0) {
        return false;
    }
    if (!active_ || module_ == nullptr) {
        for (PortState* output : audioOutputs_) {
            if (output->connected != nullptr) {
                std::fill_n(static_cast<float*>(output->connected), frames, 0.0f);
            }
        }
        return false;
    }
    plan(frames);
    collectAll();
    return true;
}

} // namespace

LV2_Handle mpLv2Instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                            const LV2_Feature* const*) {
    if (descriptor == nullptr || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        return nullptr;
    }
    try {
        // The descriptor is the first member of its plug-in record.
        const auto& plugin = *reinterpret_cast<const MpLv2Plugin*>(descriptor);
        auto adapter = std::make_unique<Lv2Adapter>(plugin, sampleRate);
        if (!adapter->createModule()) {
            return nullptr;
        }
        return adapter.release();
    } catch (...) {
        return nullptr;
    }
}

void mpLv2ConnectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<Lv2Adapter*>(instance)->connect(port, data);
}

void mpLv2Activate(LV2_Handle instance) {
    try {
        static_cast<Lv2Adapter*>(instance)->activate();
    } catch (...) {
        // The adapter stays inactive and silent.
    }
}

void mpLv2Run(LV2_Handle instance, uint32_t sampleCount) {
    static_cast<Lv2Adapter*>(instance)->run(sampleCount);
}

void mpLv2Deactivate(LV2_Handle instance) {
    static_cast<Lv2Adapter*>(instance)->deactivate();
}

void mpLv2Cleanup(LV2_Handle instance) {
    delete static_cast<Lv2Adapter*>(instance);
}

const void* mpLv2ExtensionData(const char*) {
    return nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < mpLv2PluginCount ? &mpLv2Plugins[index].descriptor : nullptr;
}

// The LV2 adapter: drives a module instance, created through the library's
// own factory, from an LV2 host's calls. The module sees a host of the usual
// kind (IMpModuleHost), blocks of at most blockLimit samples, buffers that
// are always valid, and pin-value events at the start of a block.
//
// What the adapter does with each thing an LV2 host may do:
//   - instantiate: a sample rate that is not a positive finite number, a
//     module the factory refuses or memory running out give null; nothing
//     throws. No feature is required; none is used.
//   - connect_port: stores the pointer (null included), at any time; the
//     buffers are handed to the module in run.
//   - activate: the first activate uses the instance made at instantiate;
//     each later one, after the instance has run, replaces it with a new one,
//     so that every activation starts from the same state. The first run
//     after it sends evInitialUpdate with every control input's value.
//   - run(n): n = 0 does nothing. A longer run is cut into blocks of at most
//     blockLimit samples. Control inputs are read once per run and a changed
//     value (after conversion to the pin's datatype) becomes an evPinValue at
//     offset 0 of the run's first block. An unconnected audio input reads
//     silence, an unconnected audio output writes into a scratch block, an
//     unconnected control input holds its default. An audio input whose
//     buffer overlaps an output's is copied first, so the module reads its
//     input intact. While the module sleeps, blocks with no changed control
//     and no input sample that differs from that input's last sample are not
//     processed, and every output holds the module's last rendered sample.
//     A run before activate writes silence to the connected audio outputs.
//     run allocates nothing, takes no lock and makes no system call.
//   - deactivate: runs give silence until the next activate, which replaces
//     the instance; cleanup releases the instance and frees everything.
#include "MpLv2Plugin.h"

#include "IMpFactory.h"
#include "IMpModuleHost.h"
#include "IMpPlugin.h"
#include "MpEntry.h"
#include "MpResult.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// The longest block the module is given; a longer run is cut into blocks of
// this size.
constexpr uint32_t blockLimit = 4096;

struct PortState {
    const MpLv2Port* info = nullptr;
    void* connected = nullptr; // what the host connected, or null
    // Audio ports: the adapter's own block (silence for an input, a sink for
    // an unconnected output, the copy of an input that shares its buffer),
    // the buffer last assigned to the pin, and for an output the sample it
    // holds while the module sleeps; for an input its last sample.
    float* scratch = nullptr;
    float* assigned = nullptr;
    float held = 0.0f;
    bool streaming = false;
    // Control inputs: the payload last sent. Control outputs: the last value
    // posted, as a float.
    unsigned char sent[4] = {};
    float posted = 0.0f;
};

class Lv2Adapter;

// The host object the module gets: its calls land in the adapter.
class AdapterHost final : public IMpModuleHost {
public:
    explicit AdapterHost(Lv2Adapter& adapter) : adapter_(adapter) {}
    AdapterHost(const AdapterHost&) = delete;
    AdapterHost& operator=(const AdapterHost&) = delete;
    ~AdapterHost() = default;

    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override {
        if (out == nullptr) {
            return mpFailed;
        }
        if (iid == gmpi::MP_IID_UNKNOWN || iid == MP_IID_MODULE_HOST) {
            *out = static_cast<IMpModuleHost*>(this);
            AddRef();
            return mpOk;
        }
        *out = nullptr;
        return mpUnsupported;
    }
    // The adapter owns the object; the count is kept but frees nothing.
    int32_t MP_STDCALL AddRef() override { return ++count_; }
    int32_t MP_STDCALL Release() override { return --count_; }
    int32_t MP_STDCALL postPinValue(int32_t blockPosition, int32_t pinId, int32_t size,
                                    const void* data) override;
    int32_t MP_STDCALL postPinStreaming(int32_t blockPosition, int32_t pinId,
                                        int32_t isStreaming) override;
    int32_t MP_STDCALL requestSleep() override;
    int32_t MP_STDCALL reservedSlot6() override { return mpOk; }
    int32_t MP_STDCALL queryBlockSize(int32_t* blockSize) override;

private:
    Lv2Adapter& adapter_;
    int32_t count_ = 1;
};

class Lv2Adapter {
public:
    explicit Lv2Adapter(const MpLv2Plugin& plugin);
    ~Lv2Adapter() { releaseModule(); }
    Lv2Adapter(const Lv2Adapter&) = delete;
    Lv2Adapter& operator=(const Lv2Adapter&) = delete;

    // Makes a new module instance; false when the factory refuses.
    bool createModule();
    void releaseModule();
    void connect(uint32_t port, void* data) {
        if (port < ports_.size()) {
            ports_[port].connected = data;
        }
    }
    void activate();
    void deactivate() { active_ = false; }
    void run(uint32_t frames);

    // The module's calls, from AdapterHost.
    void posted(int32_t pinId, int32_t size, const void* data);
    void streamingReported(int32_t pinId, bool isStreaming);
    void sleepRequested() { sleepRequested_ = true; }
    int32_t currentBlock() const { return currentBlock_; }

private:
    PortState* findPin(int32_t pinId);
    void assign(PortState& port, float* buffer);
    uint32_t collectEvents();
    void runBlock(uint32_t offset, uint32_t length, uint32_t eventCount);
    void silence(uint32_t frames);

    const MpLv2Plugin& plugin_;
    AdapterHost host_;
    gmpi::IMpPlugin* module_ = nullptr;
    std::vector<PortState> ports_;
    // The ports of each kind, so that run visits only those it needs.
    std::vector<PortState*> audioInputs_;
    std::vector<PortState*> audioOutputs_;
    std::vector<PortState*> controlInputs_;
    std::vector<PortState*> controlOutputs_;
    std::vector<float> scratch_;
    std::vector<MpTimedEvent> events_;
    int32_t currentBlock_ = 0;
    int32_t streamingOutputs_ = 0;
    bool active_ = false;
    bool moduleRan_ = false;
    bool initialUpdateDue_ = false;
    bool asleep_ = false;
    bool sleepRequested_ = false;
};

int32_t AdapterHost::postPinValue(int32_t, int32_t pinId, int32_t size, const void* data) {
    adapter_.posted(pinId, size, data);
    return mpOk;
}

int32_t AdapterHost::postPinStreaming(int32_t, int32_t pinId, int32_t isStreaming) {
    adapter_.streamingReported(pinId, isStreaming != 0);
    return mpOk;
}

int32_t AdapterHost::requestSleep() {
    adapter_.sleepRequested();
    return mpOk;
}

int32_t AdapterHost::queryBlockSize(int32_t* blockSize) {
    if (blockSize == nullptr) {
        return mpFailed;
    }
    *blockSize = adapter_.currentBlock();
    return mpOk;
}

bool isAudio(const MpLv2Port& port) {
    return port.kind == MpLv2PortKind::audioIn || port.kind == MpLv2PortKind::audioOut;
}

Lv2Adapter::Lv2Adapter(const MpLv2Plugin& plugin)
    : plugin_(plugin), host_(*this), ports_(plugin.portCount) {
    size_t audioPorts = 0;
    size_t controlInputs = 0;
    for (uint32_t i = 0; i < plugin.portCount; ++i) {
        ports_[i].info = &plugin.ports[i];
        audioPorts += isAudio(plugin.ports[i]) ? 1 : 0;
        controlInputs += plugin.ports[i].kind == MpLv2PortKind::controlIn ? 1 : 0;
    }
    scratch_.assign(audioPorts * blockLimit, 0.0f);
    size_t next = 0;
    for (auto& port : ports_) {
        if (isAudio(*port.info)) {
            port.scratch = scratch_.data() + next * blockLimit;
            ++next;
        }
        switch (port.info->kind) {
        case MpLv2PortKind::audioIn:
            audioInputs_.push_back(&port);
            break;
        case MpLv2PortKind::audioOut:
            audioOutputs_.push_back(&port);
            break;
        case MpLv2PortKind::controlIn:
            controlInputs_.push_back(&port);
            break;
        case MpLv2PortKind::controlOut:
            controlOutputs_.push_back(&port);
            break;
        }
    }
    // evInitialUpdate and one value per control input.
    events_.assign(controlInputs + 1, MpTimedEvent{});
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
    const int32_t created = factory->createModule(plugin_.moduleId, 0, &host_, &instance);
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
    moduleRan_ = false;
    streamingOutputs_ = 0;
    asleep_ = false;
    for (auto& port : ports_) {
        port.assigned = nullptr;
        port.held = 0.0f;
        port.streaming = false;
        port.posted = 0.0f;
    }
    return true;
}

void Lv2Adapter::releaseModule() {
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
    // The module's buffers are given in run; until then each pin has its
    // scratch block, so it never holds a pointer the host has taken back.
    for (auto& port : ports_) {
        if (isAudio(*port.info)) {
            assign(port, port.scratch);
        }
    }
    module_->activate();
    active_ = true;
    initialUpdateDue_ = true;
}

PortState* Lv2Adapter::findPin(int32_t pinId) {
    for (auto& port : ports_) {
        if (port.info->pinId == pinId) {
            return &port;
        }
    }
    return nullptr;
}

void Lv2Adapter::posted(int32_t pinId, int32_t size, const void* data) {
    PortState* port = findPin(pinId);
    if (port == nullptr || port->info->kind != MpLv2PortKind::controlOut || data == nullptr) {
        return;
    }
    switch (port->info->datatype) {
    case MpLv2Datatype::float32:
        if (size >= 4) {
            std::memcpy(&port->posted, data, 4);
        }
        break;
    case MpLv2Datatype::int32:
        if (size >= 4) {
            int32_t value = 0;
            std::memcpy(&value, data, 4);
            port->posted = static_cast<float>(value);
        }
        break;
    case MpLv2Datatype::bool8:
        if (size >= 1) {
            port->posted = *static_cast<const unsigned char*>(data) != 0 ? 1.0f : 0.0f;
        }
        break;
    }
}

void Lv2Adapter::streamingReported(int32_t pinId, bool isStreaming) {
    PortState* port = findPin(pinId);
    if (port == nullptr || port->info->kind != MpLv2PortKind::audioOut ||
        port->streaming == isStreaming) {
        return;
    }
    port->streaming = isStreaming;
    streamingOutputs_ += isStreaming ? 1 : -1;
}

void Lv2Adapter::assign(PortState& port, float* buffer) {
    if (port.assigned != buffer) {
        module_->assignBuffer(port.info->pinId, buffer);
        port.assigned = buffer;
    }
}

// The payload a control input's port value becomes: the pin's datatype, an
// int rounded to nearest and held inside the int range (NaN: the default),
// a bool true above 0.
void controlPayload(const MpLv2Port& info, float value, unsigned char* payload) {
    switch (info.datatype) {
    case MpLv2Datatype::float32:
        std::memcpy(payload, &value, 4);
        break;
    case MpLv2Datatype::int32: {
        const double number = std::isnan(value) ? static_cast<double>(info.defaultValue) : value;
        const double limited = std::clamp(std::nearbyint(number), -2147483648.0, 2147483647.0);
        const auto whole = static_cast<int32_t>(limited);
        std::memcpy(payload, &whole, 4);
        break;
    }
    case MpLv2Datatype::bool8:
        payload[0] = value > 0.0f ? 1 : 0;
        break;
    }
}

int32_t payloadSize(MpLv2Datatype datatype) {
    return datatype == MpLv2Datatype::bool8 ? 1 : 4;
}

uint32_t Lv2Adapter::collectEvents() {
    uint32_t count = 0;
    if (initialUpdateDue_) {
        events_[count++] = MpTimedEvent{0, evInitialUpdate, -1, 0, {}, nullptr, nullptr};
    }
    for (PortState* input : controlInputs_) {
        PortState& port = *input;
        const float value = port.connected != nullptr ? *static_cast<const float*>(port.connected)
                                                      : port.info->defaultValue;
        unsigned char payload[4] = {};
        controlPayload(*port.info, value, payload);
        const int32_t size = payloadSize(port.info->datatype);
        // All four bytes: a bool's unused ones are zero on both sides. Compared
        // as one word, which costs no call into the C library.
        uint32_t now = 0;
        uint32_t before = 0;
        std::memcpy(&now, payload, 4);
        std::memcpy(&before, port.sent, 4);
        if (!initialUpdateDue_ && now == before) {
            continue;
        }
        std::memcpy(port.sent, payload, 4);
        MpTimedEvent& event = events_[count++];
        event = MpTimedEvent{0, evPinValue, port.info->pinId, size, {}, nullptr, nullptr};
        std::memcpy(event.inlineBytes, payload, static_cast<size_t>(size));
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        events_[i].next = &events_[i + 1];
    }
    initialUpdateDue_ = false;
    return count;
}

bool overlaps(const float* a, const float* b, uint32_t length) {
    const auto first = reinterpret_cast<uintptr_t>(a);
    const auto second = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = length * sizeof(float);
    return first < second + bytes && second < first + bytes;
}

void Lv2Adapter::runBlock(uint32_t offset, uint32_t length, uint32_t eventCount) {
    // Inputs first: an input that shares memory with an output is copied
    // before anything is written to that output.
    bool inputsMoved = false;
    for (PortState* input : audioInputs_) {
        PortState& port = *input;
        float* buffer = port.scratch;
        if (port.connected != nullptr) {
            const float* source = static_cast<const float*>(port.connected) + offset;
            bool shared = false;
            for (const PortState* output : audioOutputs_) {
                shared = shared ||
                         (output->connected != nullptr &&
                          overlaps(source, static_cast<const float*>(output->connected) + offset,
                                   length));
            }
            if (shared) {
                std::memcpy(port.scratch, source, length * sizeof(float));
            } else {
                buffer = const_cast<float*>(source);
            }
        } else {
            std::fill_n(port.scratch, length, 0.0f);
        }
        if (asleep_ && !inputsMoved) {
            uint32_t held = 0;
            std::memcpy(&held, &port.held, 4);
            for (uint32_t i = 0; i < length && !inputsMoved; ++i) {
                uint32_t sample = 0;
                std::memcpy(&sample, buffer + i, 4);
                inputsMoved = sample != held;
            }
        }
        port.held = buffer[length - 1];
        assign(port, buffer);
    }
    const bool process = !asleep_ || eventCount > 0 || inputsMoved;
    for (PortState* output : audioOutputs_) {
        PortState& port = *output;
        float* buffer =
            port.connected != nullptr ? static_cast<float*>(port.connected) + offset : port.scratch;
        // Samples a module that does not stream leaves unrendered hold its
        // last sample, as they would in a host's buffer of its own.
        if (!process || streamingOutputs_ == 0) {
            std::fill_n(buffer, length, port.held);
        }
        assign(port, buffer);
    }
    if (!process) {
        return;
    }
    currentBlock_ = static_cast<int32_t>(length);
    sleepRequested_ = false;
    module_->processBlock(currentBlock_, eventCount > 0 ? events_.data() : nullptr);
    moduleRan_ = true;
    asleep_ = sleepRequested_;
    // The held samples are read only when no output streams or the module
    // sleeps: they are used only then, and reading back a sample the module
    // has just written costs a stall on every block.
    if (streamingOutputs_ == 0 || asleep_) {
        for (PortState* output : audioOutputs_) {
            output->held = output->assigned[length - 1];
        }
    }
}

void Lv2Adapter::silence(uint32_t frames) {
    for (PortState* output : audioOutputs_) {
        if (output->connected != nullptr) {
            std::fill_n(static_cast<float*>(output->connected), frames, 0.0f);
        }
    }
}

void Lv2Adapter::run(uint32_t frames) {
    if (frames == 0) {
        return;
    }
    if (!active_ || module_ == nullptr) {
        silence(frames);
        return;
    }
    uint32_t eventCount = collectEvents();
    for (uint32_t offset = 0; offset < frames; offset += blockLimit) {
        runBlock(offset, std::min(frames - offset, blockLimit), eventCount);
        eventCount = 0;
    }
    for (PortState* output : controlOutputs_) {
        if (output->connected != nullptr) {
            *static_cast<float*>(output->connected) = output->posted;
        }
    }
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
        auto adapter = std::make_unique<Lv2Adapter>(plugin);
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

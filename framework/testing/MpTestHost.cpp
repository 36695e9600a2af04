/*
 * Runs one module along a timeline of run sample positions for tests. create and the connect calls
 * set up the module and give each audio pin its own one-block buffer, and queue keeps timed events
 * sorted by their run sample. processBlock fills the input buffers from each pin's signal, hands
 * the due events to the driver with offsets inside the block, runs process, then appends each
 * output buffer to that pin's history and moves the clock on. The query methods filter the
 * recorder's calls() by kind and pin.
 */
#include "MpTestHost.h"

#include "MpGuid.h"
#include "MpResult.h"

#include <algorithm>
#include <string>

void MpTestHost::failed(const char* what) {
    throw std::runtime_error(std::string("MpTestHost: ") + what);
}

// The check sits inside the base initializer because MpDriver is built before the body runs; a
// block size of 0 throws before the driver ever sees it.
MpTestHost::MpTestHost(int32_t blockSize, std::size_t callCapacity)
    : MpDriver(blockSize >= 1
                   ? blockSize
                   : throw std::runtime_error("MpTestHost: the block size must be at least 1"),
               Sleep::callEveryBlock),
      MpCallRecorder(callCapacity) {
    observer = this;
    // Calls made before the first block, such as during create or activate, are stamped block 0,
    // sample 0.
    stampCalls(0, 0);
    queued_.reserve(64);
}

MpTestHost::~MpTestHost() {
    if (module_ != nullptr) {
        module_->Release();
    }
}

void MpTestHost::create(gmpi::IMpFactory& factory, const char16_t* moduleId) {
    if (module_ != nullptr) {
        failed("a module was created already");
    }
    void* out = nullptr;
    const int32_t result = factory.createModule(moduleId, 0, this, &out);
    if (result != mpOk || out == nullptr) {
        throw std::runtime_error("MpTestHost: createModule refused the module id (result " +
                                 std::to_string(result) + ")");
    }
    module_ = static_cast<gmpi::IMpPlugin*>(out);
    attach(module_);
}

// module_ is cleared and detached before Release, so the host never keeps the pointer once the
// reference is given back; the pin buffers go too, since they were assigned to that module.
int32_t MpTestHost::releaseModule() {
    gmpi::IMpPlugin& plugin = module();
    module_ = nullptr;
    attach(nullptr);
    audio_.clear();
    return plugin.Release();
}

gmpi::IMpPlugin& MpTestHost::module() const {
    if (module_ == nullptr) {
        failed("no module: call create first");
    }
    return *module_;
}

// Connecting a pin again replaces its buffer and signal. The buffer is sized to a full block and
// zeroed.
void MpTestHost::connect(int32_t pinId, bool output, std::vector<float> signal) {
    AudioPin& pin = audio_[pinId];
    pin.output = output;
    pin.buffer.assign(static_cast<std::size_t>(maxBlock()), 0.0f);
    pin.signal = std::move(signal);
    module();
    const int32_t result =
        output ? connectOutput(pinId, pin.buffer.data()) : connectInput(pinId, pin.buffer.data());
    // The refused pin is removed, so output() and setStreaming then treat it as not connected.
    if (result != mpOk) {
        audio_.erase(pinId);
        throw std::runtime_error("MpTestHost: assignBuffer refused pin " + std::to_string(pinId));
    }
}

void MpTestHost::audioInput(int32_t pinId, std::vector<float> signal) {
    connect(pinId, false, std::move(signal));
}

void MpTestHost::audioOutput(int32_t pinId) {
    connect(pinId, true, {});
}

void MpTestHost::activate() {
    const int32_t result = module().activate();
    if (result != mpOk) {
        throw std::runtime_error("MpTestHost: activate returned " + std::to_string(result));
    }
}

void MpTestHost::queue(int64_t sample, const MpTimedEvent& event) {
    // An event before now_ would need a negative offset inside the block.
    if (sample < now_) {
        throw std::runtime_error("MpTestHost: an event at sample " + std::to_string(sample) +
                                 " lies before the next block, which starts at " +
                                 std::to_string(now_));
    }
    // After every event of the same sample: events of one sample keep their order.
    const auto place = std::upper_bound(queued_.begin(), queued_.end(), sample,
                                        [](int64_t s, const Queued& q) { return s < q.sample; });
    queued_.insert(place, Queued{sample, event});
}

void MpTestHost::initialUpdate(int64_t atSample) {
    MpTimedEvent event{};
    event.kind = evInitialUpdate;
    event.pinId = -1;
    queue(atSample, event);
}

void MpTestHost::sendBytes(int32_t pinId, const void* data, int32_t size, int64_t atSample) {
    MpTimedEvent event{};
    // The payload must fit the event's inline bytes; size 0 sends an empty value.
    if (size < 0 || size > static_cast<int32_t>(sizeof event.inlineBytes)) {
        failed("a value payload holds 0 to 8 bytes");
    }
    event.kind = evPinValue;
    event.pinId = pinId;
    event.byteCount = size;
    if (size > 0) {
        std::memcpy(event.inlineBytes, data, static_cast<std::size_t>(size));
    }
    queue(atSample, event);
}

void MpTestHost::setStreaming(int32_t pinId, bool moving, int64_t atSample) {
    const auto found = audio_.find(pinId);
    if (found == audio_.end() || found->second.output) {
        throw std::runtime_error("MpTestHost: pin " + std::to_string(pinId) +
                                 " was not connected with audioInput");
    }
    MpTimedEvent event{};
    event.kind = evStreamStatusA;
    event.pinId = pinId;
    // The flag travels as a 4-byte int, 1 or 0, matching the payload setStreaming promises.
    const int32_t flag = moving ? 1 : 0;
    event.byteCount = sizeof flag;
    std::memcpy(event.inlineBytes, &flag, sizeof flag);
    queue(atSample, event);
}

void MpTestHost::processBlock() {
    processBlock(maxBlock());
}

void MpTestHost::processBlock(int32_t sampleFrames) {
    module();
    if (sampleFrames < 0 || sampleFrames > maxBlock()) {
        failed("a block holds 0 to the block size samples");
    }
    // Sample i of the block reads signal[now_ + i]; with now_ = 64, 64 frames and a 100-sample
    // signal, samples 64 to 99 play and 100 to 127 are 0.
    for (auto& [id, pin] : audio_) {
        if (pin.output) {
            continue;
        }
        for (int32_t i = 0; i < sampleFrames; ++i) {
            const auto at = static_cast<std::size_t>(now_ + i);
            pin.buffer[static_cast<std::size_t>(i)] =
                at < pin.signal.size() ? pin.signal[at] : 0.0f;
        }
    }
    // The events due in this block; one at its very end belongs to the next.
    std::size_t due = 0;
    // queued_ is sorted, so the loop stops at the first event that is not due. With now_ = 64 and
    // 64 frames, an event at sample 100 gets offset 36 and one at 128 waits.
    while (due < queued_.size() && queued_[due].sample < now_ + sampleFrames) {
        MpTimedEvent event = queued_[due].event;
        event.sampleOffset = static_cast<int32_t>(queued_[due].sample - now_);
        addEvent(event);
        ++due;
    }
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(due));
    process(sampleFrames);
    // Outputs are appended only after process, so output(pin)[k] is the sample at run position k.
    for (auto& [id, pin] : audio_) {
        if (pin.output) {
            pin.signal.insert(pin.signal.end(), pin.buffer.begin(),
                              pin.buffer.begin() + sampleFrames);
        }
    }
    now_ += sampleFrames;
    ++blocks_;
    // Calls from now on (between blocks too) belong to the next block.
    stampCalls(blocks_, now_);
}

// Only full blocks; a count of 0 or less processes nothing.
void MpTestHost::runBlocks(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        processBlock();
    }
}

const std::vector<float>& MpTestHost::output(int32_t pinId) const {
    const auto found = audio_.find(pinId);
    if (found == audio_.end() || !found->second.output) {
        throw std::runtime_error("MpTestHost: pin " + std::to_string(pinId) +
                                 " was not connected with audioOutput");
    }
    return found->second.signal;
}

// Works for inputs and outputs alike; the contents are those of the latest block.
float* MpTestHost::buffer(int32_t pinId) {
    const auto found = audio_.find(pinId);
    if (found == audio_.end()) {
        throw std::runtime_error("MpTestHost: pin " + std::to_string(pinId) + " has no buffer");
    }
    return found->second.buffer.data();
}

// Only kept calls are seen; calls past the table's capacity are counted but not listed here.
std::vector<MpHostCall> MpTestHost::valuesPosted(int32_t pinId) const {
    std::vector<MpHostCall> found;
    for (const MpHostCall& call : calls()) {
        if (call.kind == MpHostCall::PinValue && call.pinId == pinId) {
            found.push_back(call);
        }
    }
    return found;
}

std::vector<MpHostCall> MpTestHost::streamingPosted(int32_t pinId) const {
    std::vector<MpHostCall> found;
    for (const MpHostCall& call : calls()) {
        if (call.kind == MpHostCall::PinStreaming && call.pinId == pinId) {
            found.push_back(call);
        }
    }
    return found;
}

// Scans from the newest call backwards, so the first match is the latest; the pointer points into
// the recorder's own table.
const MpHostCall* MpTestHost::last(MpHostCall::Kind kind, int32_t pinId) const {
    for (auto call = calls().rbegin(); call != calls().rend(); ++call) {
        if (call->kind == kind && call->pinId == pinId) {
            return &*call;
        }
    }
    return nullptr;
}

std::optional<bool> MpTestHost::lastStreaming(int32_t pinId) const {
    const MpHostCall* call = last(MpHostCall::PinStreaming, pinId);
    if (call == nullptr) {
        return std::nullopt;
    }
    // Any nonzero streaming value reads as moving.
    return call->streaming != 0;
}

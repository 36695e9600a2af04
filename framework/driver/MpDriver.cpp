#include "MpDriver.h"

#include "MpGuid.h"
#include "MpResult.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

MpDriver::MpDriver(int32_t blockSize, Sleep sleep, std::size_t eventCapacity)
    : blockSize(blockSize), maxBlock_(blockSize), sleep_(sleep) {
    if (blockSize < 1) {
        throw std::invalid_argument("the block size must be at least 1, not " +
                                    std::to_string(blockSize));
    }
    events_.reserve(eventCapacity);
}

void MpDriver::attach(gmpi::IMpPlugin* module) {
    module_ = module;
    inputs_.clear();
    outputs_.clear();
    events_.clear();
    streamingOutputs_ = 0;
    scratchOutputs_ = false;
    asleep_ = false;
}

int32_t MpDriver::connect(std::vector<Port>& ports, int32_t pinId, float* buffer, float* scratch) {
    if (module_ == nullptr) {
        return mpFailed;
    }
    float* const given = scratch != nullptr ? scratch : buffer;
    auto same = [pinId](const Port& port) {
        return port.pinId == pinId;
    };
    auto known = std::find_if(ports.begin(), ports.end(), same);
    const int32_t result = module_->assignBuffer(pinId, given);
    auto found = known;
    if (result != mpOk) {
        if (found != ports.end()) {
            streamingOutputs_ -= found->streaming ? 1 : 0;
            ports.erase(found);
        }
        return result;
    }
    if (found == ports.end()) {
        found = ports.insert(ports.end(), Port{});
        found->pinId = pinId;
    }
    found->buffer = buffer;
    found->scratch = scratch;
    found->assigned = given;
    scratchOutputs_ = std::any_of(outputs_.begin(), outputs_.end(),
                                  [](const Port& port) { return port.scratch != nullptr; });
    return result;
}

int32_t MpDriver::connectInput(int32_t pinId, float* buffer, float* scratch) {
    return connect(inputs_, pinId, buffer, scratch);
}

int32_t MpDriver::connectOutput(int32_t pinId, float* buffer, float* scratch) {
    return connect(outputs_, pinId, buffer, scratch);
}

void MpDriver::addEvent(const MpTimedEvent& event) {
    // After every event of the same offset or earlier; in order, that is the end.
    if (events_.empty() || events_.back().sampleOffset <= event.sampleOffset) {
        events_.push_back(event);
        return;
    }
    const auto place = std::upper_bound(
        events_.begin(), events_.end(), event.sampleOffset,
        [](int32_t offset, const MpTimedEvent& queued) { return offset < queued.sampleOffset; });
    events_.insert(place, event);
}

void MpDriver::addInitialUpdate(int32_t offset) {
    MpTimedEvent event{};
    event.sampleOffset = offset;
    event.kind = evInitialUpdate;
    event.pinId = -1;
    addEvent(event);
}

void MpDriver::addValue(int32_t offset, int32_t pinId, const MpPayload& payload) {
    MpTimedEvent event{offset, evPinValue, pinId, payload.size, {}, nullptr, nullptr};
    std::memcpy(event.inlineBytes, payload.bytes, sizeof event.inlineBytes);
    if (events_.empty() || events_.back().sampleOffset <= offset) {
        events_.push_back(event); // in order, the usual case
    } else {
        addEvent(event);
    }
}

inline void MpDriver::assign(Port& port, float* buffer) {
    if (port.assigned != buffer) {
        module_->assignBuffer(port.pinId, buffer);
        port.assigned = buffer;
    }
}

inline void MpDriver::stageInputs(int32_t offset, int32_t length) {
    for (Port& port : inputs_) {
        if (port.scratch == nullptr) {
            assign(port, port.buffer + offset);
        } else if (port.buffer != nullptr) {
            std::memcpy(port.scratch, port.buffer + offset,
                        static_cast<std::size_t>(length) * sizeof(float));
            assign(port, port.scratch);
        } else {
            std::fill_n(port.scratch, length, 0.0f);
            assign(port, port.scratch);
        }
    }
}

inline void MpDriver::copyOutScratch(int32_t offset, int32_t length) {
    for (const Port& port : outputs_) {
        if (port.scratch != nullptr && port.buffer != nullptr) {
            std::memcpy(port.buffer + offset, port.scratch,
                        static_cast<std::size_t>(length) * sizeof(float));
        }
    }
}

inline bool MpDriver::inputsMoved(int32_t length) const {
    for (const Port& port : inputs_) {
        uint32_t held = 0;
        std::memcpy(&held, &port.held, sizeof held);
        for (int32_t i = 0; i < length; ++i) {
            uint32_t sample = 0;
            std::memcpy(&sample, port.assigned + i, sizeof sample);
            if (sample != held) {
                return true;
            }
        }
    }
    return false;
}

// Sets n samples to value: thirty-two at a time (the compiler makes each step
// a few wide stores), then the rest one by one.
static void fill(float* out, int32_t n, float value) {
    constexpr int32_t step = 32;
    float* const wideEnd = out + (n & ~(step - 1));
    float* const end = out + n;
    for (; out != wideEnd; out += step) {
        for (int32_t k = 0; k < step; ++k) {
            out[k] = value;
        }
    }
    for (; out != end; ++out) {
        *out = value;
    }
}

inline void MpDriver::holdOutputs(int32_t length) {
    for (Port& port : outputs_) {
        fill(port.assigned, length, port.held);
    }
}

inline bool MpDriver::runBlock(int32_t length, const MpTimedEvent* events) {
    if (sleep_ == Sleep::skipAndHold && length > 0) {
        const bool wake = !asleep_ || events != nullptr || inputsMoved(length);
        for (Port& port : inputs_) {
            port.held = port.assigned[length - 1];
        }
        // Samples a module that streams no output leaves unrendered hold its
        // last sample, as they would in a buffer the host keeps.
        if (!wake || streamingOutputs_ == 0) {
            holdOutputs(length);
        }
        if (!wake) {
            return false;
        }
    }
    if (answerBlockLength) {
        blockSize = length;
    }
    sleepAsked_ = false;
    module_->processBlock(length, events);
    asleep_ = sleepAsked_;
    // Read back only when used: reading a sample the module has just written
    // costs a stall on every block.
    if (sleep_ == Sleep::skipAndHold && length > 0 && (streamingOutputs_ == 0 || asleep_)) {
        for (Port& port : outputs_) {
            port.held = port.assigned[length - 1];
        }
    }
    return true;
}

int64_t MpDriver::processList(int32_t frames, const MpTimedEvent* events) {
    return runStaged(0, frames, events) ? 1 : 0;
}

inline bool MpDriver::runStaged(int32_t offset, int32_t length, const MpTimedEvent* events) {
    stageInputs(offset, length);
    for (Port& port : outputs_) {
        assign(port, port.scratch != nullptr ? port.scratch : port.buffer + offset);
    }
    const bool processed = runBlock(length, events);
    if (scratchOutputs_) {
        copyOutScratch(offset, length);
    }
    return processed;
}

int64_t MpDriver::process(int32_t frames) {
    int64_t processed = 0;
    if (frames <= maxBlock_) {
        // The usual run: one block, its events linked where they lie.
        std::size_t count = 0;
        while (count < events_.size() && events_[count].sampleOffset <= frames) {
            events_[count].next = nullptr;
            if (count > 0) {
                events_[count - 1].next = &events_[count];
            }
            ++count;
        }
        if (frames > 0 || sleep_ == Sleep::callEveryBlock) {
            processed = runStaged(0, frames, count > 0 ? events_.data() : nullptr) ? 1 : 0;
        }
        events_.clear();
        return processed;
    }
    std::size_t next = 0;
    for (int32_t offset = 0; offset < frames; offset += maxBlock_) {
        const int32_t length = std::min(frames - offset, maxBlock_);
        // This block's events, their offsets made relative to it, linked in
        // place; the last block also takes those at the run's very end.
        const int32_t end = offset + length == frames ? frames + 1 : offset + length;
        const std::size_t first = next;
        while (next < events_.size() && events_[next].sampleOffset < end) {
            MpTimedEvent& event = events_[next];
            event.sampleOffset -= offset;
            event.next = nullptr;
            if (next > first) {
                events_[next - 1].next = &event;
            }
            ++next;
        }
        processed += runStaged(offset, length, next > first ? &events_[first] : nullptr) ? 1 : 0;
    }
    events_.clear();
    return processed;
}

int32_t MpDriver::QueryInterface(const MpGuid& iid, void** out) {
    const bool services = iid == MP_IID_MODULE_HOST;
    servicesQueries += services ? 1 : 0;
    if (out == nullptr) {
        return mpFailed;
    }
    if (iid == gmpi::MP_IID_UNKNOWN || (services && offerServices)) {
        *out = static_cast<IMpModuleHost*>(this);
        ++references;
        return mpOk;
    }
    *out = nullptr;
    return mpUnsupported;
}

int32_t MpDriver::AddRef() {
    ++addRefCalls;
    return ++references;
}

int32_t MpDriver::Release() {
    ++releaseCalls;
    return --references;
}

int32_t MpDriver::postPinValue(int32_t blockPosition, int32_t pinId, int32_t size,
                               const void* data) {
    ++pinValues;
    if (observer != nullptr) {
        observer->pinValuePosted(blockPosition, pinId, size, data);
    }
    return serviceResult;
}

int32_t MpDriver::postPinStreaming(int32_t blockPosition, int32_t pinId, int32_t isStreaming) {
    ++pinStreamings;
    for (Port& port : outputs_) {
        if (port.pinId == pinId && port.streaming != (isStreaming != 0)) {
            port.streaming = isStreaming != 0;
            streamingOutputs_ += port.streaming ? 1 : -1;
        }
    }
    if (observer != nullptr) {
        observer->pinStreamingPosted(blockPosition, pinId, isStreaming);
    }
    return serviceResult;
}

int32_t MpDriver::requestSleep() {
    ++sleepRequests;
    sleepAsked_ = true;
    if (observer != nullptr) {
        observer->sleepRequested();
    }
    return serviceResult;
}

int32_t MpDriver::reservedSlot6() {
    if (observer != nullptr) {
        observer->reservedSlotCalled();
    }
    return serviceResult;
}

int32_t MpDriver::queryBlockSize(int32_t* out) {
    ++blockSizeQueries;
    if (observer != nullptr) {
        observer->blockSizeQueried();
    }
    if (out == nullptr) {
        return mpFailed;
    }
    *out = blockSize;
    return serviceResult;
}

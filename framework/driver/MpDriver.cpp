/*
 * Acts as the host of one attached module: it connects pin buffers, queues timed events, splits
 * each run of frames into blocks no longer than the block size given at construction, and calls
 * processBlock for each block. A block goes through runStaged, which points inputs and outputs at
 * the right buffers, then runBlock, which scans the inputs for stream status, merges those status
 * events into the block's list, and may skip a sleeping module and hold its outputs, then copies
 * scratch outputs back. The same object answers the module's calls to its host: it counts each
 * one, passes it to the observer and returns serviceResult. attach must come before any connect,
 * and every processRun consumes and clears the queued events.
 */
#include "MpDriver.h"

#include "MpGuid.h"
#include "MpPlatform.h"
#include "MpResult.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

MpDriver::MpDriver(int32_t blockSize, Sleep sleep, std::size_t eventCapacity)
    : blockSize(blockSize), maxBlock_(blockSize), sleep_(sleep) {
    // Checked after the initialisers, so maxBlock_ is never below 1 once the constructor returns,
    // and processRun's block loop always advances.
    if (blockSize < 1) {
        throw std::invalid_argument("the block size must be at least 1, not " +
                                    std::to_string(blockSize));
    }
    events_.reserve(eventCapacity);
}

// Forgets every connection, queued event and sleep state, so pins must be connected again for the
// new module.
void MpDriver::attach(gmpi::IMpPlugin* module) {
    module_ = module;
    inputs_.clear();
    outputs_.clear();
    events_.clear();
    status_.clear();
    streamingOutputs_ = 0;
    scratchOutputs_ = false;
    asleep_ = false;
    holdOnly_ = false;
}

int32_t MpDriver::connect(std::vector<Port>& ports, int32_t pinId, float* buffer, float* scratch) {
    if (module_ == nullptr) {
        return mpFailed;
    }
    // The module writes into scratch when one is given, so the driver can copy between the scratch
    // and buffer at any block offset.
    float* const given = scratch != nullptr ? scratch : buffer;
    auto same = [pinId](const Port& port) {
        return port.pinId == pinId;
    };
    auto known = std::find_if(ports.begin(), ports.end(), same);
    // The module is asked first; only a buffer it accepts is recorded. On refusal a pin already
    // known is dropped, and its share of streamingOutputs_ is taken back.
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
    if (&ports == &inputs_) {
        // Room for at most two status events per input per block, and for the merged list of
        // queued events plus those, so scanInputs and withStatus do not allocate while running.
        status_.reserve(2 * inputs_.size());
        merged_.reserve(events_.capacity() + 2 * inputs_.size());
    }
    // An input connected now must be scanned: the next run is processed.
    holdOnly_ = holdOnly_ && inputs_.empty();
    // Recomputed on every connection so runStaged copies scratch outputs back only when some
    // output has a scratch.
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
    // Always copies the whole 8-byte inline area from payload.bytes, whatever payload.size says;
    // byteCount carries the size.
    std::memcpy(event.inlineBytes, payload.bytes, sizeof event.inlineBytes);
    if (events_.empty() || events_.back().sampleOffset <= offset) {
        events_.push_back(event); // in order, the usual case
    } else {
        addEvent(event);
    }
}

inline void MpDriver::assign(Port& port, float* buffer) {
    // processBlock's fast path calls into the module only when a pin's buffer actually changes;
    // reassign is kept out of line for that reason.
    if (port.assigned != buffer) {
        reassign(port, buffer);
    }
}

MP_NOINLINE void MpDriver::reassign(Port& port, float* buffer) {
    module_->assignBuffer(port.pinId, buffer);
    port.assigned = buffer;
}

inline void MpDriver::stageInputs(int32_t offset, int32_t length) {
    for (Port& port : inputs_) {
        // No scratch: the module reads the host buffer at the block's offset directly. A scratch
        // with a buffer receives a copy of the block, and a scratch without a buffer receives
        // silence (zeros).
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

namespace {

// Compares samples by their bit patterns, so -0.0 and 0.0 differ and a NaN equals itself.
uint32_t sampleBits(const float* samples, int32_t i) {
    uint32_t bits = 0;
    std::memcpy(&bits, samples + i, sizeof bits);
    return bits;
}

MpTimedEvent statusEvent(int32_t offset, int32_t kind, int32_t pinId, bool moving) {
    MpTimedEvent event{offset, kind, pinId, 4, {}, nullptr, nullptr};
    const int32_t flag = moving ? 1 : 0;
    std::memcpy(event.inlineBytes, &flag, sizeof flag);
    return event;
}

} // namespace

bool MpDriver::scanInputs(int32_t length) {
    status_.clear();
    bool moved = false;
    for (Port& port : inputs_) {
        const float* x = port.assigned;
        if (length <= 0 || x == nullptr) {
            continue;
        }
        // The sample before the first: the last one seen, or for the first
        // block the first sample itself, so an input starts still.
        const uint32_t before = port.started ? port.last : sampleBits(x, 0);
        int32_t first = 0; // the first sample that differs from the one before it
        while (first < length && sampleBits(x, first) == before) {
            ++first;
        }
        const bool movesHere = first < length;
        moved = moved || movesHere;
        if (!port.started) {
            port.started = true;
            port.moving = movesHere;
            status_.push_back(statusEvent(0, evStreamStatusB, port.pinId, movesHere));
        } else if (!port.moving && movesHere) {
            port.moving = true;
            status_.push_back(statusEvent(first, evStreamStatusA, port.pinId, true));
        }
        const uint32_t end = sampleBits(x, length - 1);
        if (port.moving) {
            // The run of samples equal to the last one starts at run; the
            // input holds from the sample after the step into that run.
            int32_t run = length - 1;
            // Example: the last value is 5 and the samples are 5 5 7 7, so before is 5, first is 2
            // (announced as moving) and run goes back to 2. hold is then 3 (< 4), so holding is
            // announced at sample 3. A block whose last sample differs from the one before it
            // gives hold = length and no event; a block equal throughout to the last value gives
            // hold 0.
            while (run > 0 && sampleBits(x, run - 1) == end) {
                --run;
            }
            const int32_t hold = run == 0 && end == before ? 0 : run + 1;
            if (hold < length) {
                port.moving = false;
                status_.push_back(statusEvent(hold, evStreamStatusA, port.pinId, false));
            }
        }
        port.last = end;
    }
    // Inputs are few: keep the events in offset order, stable, by insertion.
    for (std::size_t i = 1; i < status_.size(); ++i) {
        const MpTimedEvent event = status_[i];
        std::size_t j = i;
        for (; j > 0 && status_[j - 1].sampleOffset > event.sampleOffset; --j) {
            status_[j] = status_[j - 1];
        }
        status_[j] = event;
    }
    return moved;
}

const MpTimedEvent* MpDriver::withStatus(const MpTimedEvent* events) {
    if (status_.empty()) {
        return events;
    }
    statusEvents += static_cast<int64_t>(status_.size());
    merged_.clear();
    std::size_t next = 0;
    for (const MpTimedEvent* e = events; e != nullptr; e = e->next) {
        // Status events go ahead of host events at the same offset, so the module sees an input's
        // state change before the other events at that sample.
        while (next < status_.size() && status_[next].sampleOffset <= e->sampleOffset) {
            merged_.push_back(status_[next++]);
        }
        merged_.push_back(*e);
    }
    merged_.insert(merged_.end(), status_.begin() + static_cast<std::ptrdiff_t>(next),
                   status_.end());
    // Links are made only after every push_back, so a reallocation of merged_ cannot leave a stale
    // next pointer. The returned list lives in merged_ until the next call clears it.
    for (std::size_t i = 0; i + 1 < merged_.size(); ++i) {
        merged_[i].next = &merged_[i + 1];
    }
    merged_.back().next = nullptr;
    return merged_.data();
}

// Sets n samples to value: thirty-two at a time, then four at a time, the
// last four ending at the last sample, each four one 16-byte store; fewer
// than four one by one.
static inline void fill(float* out, int32_t n, float value) {
    constexpr int32_t quad = 4;
    constexpr int32_t step = 8 * quad;
    if (n < quad) {
        for (int32_t i = 0; i < n; ++i) {
            out[i] = value;
        }
        return;
    }
    const float four[quad] = {value, value, value, value};
    // Example n = 10: no 32-sample pass (10 & ~31 is 0), quads at 0 and 4, then the last quad at
    // 6, overlapping 6..7. For n = 37: one 32-sample pass, a quad at 32, then the last quad at 33.
    float* const last = out + (n - quad);
    float* const wideEnd = out + (n & ~(step - 1));
    for (; out != wideEnd; out += step) {
        for (int32_t k = 0; k < step; k += quad) {
            std::memcpy(out + k, four, sizeof four);
        }
    }
    for (; out < last; out += quad) {
        std::memcpy(out, four, sizeof four);
    }
    std::memcpy(last, four, sizeof four);
}

inline void MpDriver::holdOutputs(int32_t length) {
    for (Port& port : outputs_) {
        fill(port.assigned, length, port.held);
    }
}

inline bool MpDriver::runBlock(int32_t length, const MpTimedEvent* events) {
    const bool moved = !inputs_.empty() && scanInputs(length);
    if (sendStreamStatus && !status_.empty()) {
        events = withStatus(events);
    }
    if (sleep_ == Sleep::skipAndHold && length > 0) {
        // A sleeping module is called again only when the block carries events, status events
        // included, or when some input moved.
        const bool wake = !asleep_ || events != nullptr || moved;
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
    // Cleared before the call so that only a requestSleep made during this processBlock puts the
    // module to sleep.
    sleepAsked_ = false;
    module_->processBlock(length, events);
    asleep_ = sleepAsked_;
    holdOnly_ = asleep_ && inputs_.empty() && sleep_ == Sleep::skipAndHold;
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
    // The caller's list goes to the module as one block at offset 0 without splitting; the result
    // is 1 when the module was called, otherwise 0.
    return runStaged(0, frames, events) ? 1 : 0;
}

inline bool MpDriver::runStaged(int32_t offset, int32_t length, const MpTimedEvent* events) {
    stageInputs(offset, length);
    for (Port& port : outputs_) {
        // Outputs without a scratch are pointed at the host buffer at the block's offset, just as
        // inputs are.
        assign(port, port.scratch != nullptr ? port.scratch : port.buffer + offset);
    }
    const bool processed = runBlock(length, events);
    if (scratchOutputs_) {
        copyOutScratch(offset, length);
    }
    return processed;
}

void MpDriver::holdRun(int32_t frames) {
    for (Port& port : outputs_) {
        // The module is not called: it keeps whatever buffer it holds.
        float* const target = port.scratch != nullptr ? port.scratch : port.buffer;
        if (target != nullptr) {
            fill(target, frames, port.held);
        }
    }
    if (scratchOutputs_) {
        copyOutScratch(0, frames);
    }
}

int64_t MpDriver::processRun(int32_t frames) {
    int64_t processed = 0;
    if (frames <= maxBlock_) {
        // The usual run: one block, its events linked where they lie.
        std::size_t count = 0;
        // An event at offset frames, the run's very end, still belongs to this block. Events
        // beyond the run are dropped by the clear below.
        while (count < events_.size() && events_[count].sampleOffset <= frames) {
            events_[count].next = nullptr;
            if (count > 0) {
                events_[count - 1].next = &events_[count];
            }
            ++count;
        }
        // An empty run calls the module only under callEveryBlock.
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
            // Offsets are rewritten in place, which is harmless because the queue is cleared after
            // the run.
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
    // Host queries are counted even when out is null.
    servicesQueries += services ? 1 : 0;
    if (out == nullptr) {
        return mpFailed;
    }
    // The driver's own interface answers the unknown id always, and the host id only when
    // offerServices is set. The count is raised on references directly, so addRefCalls does not
    // count it.
    if (iid == gmpi::MP_IID_UNKNOWN || (services && offerServices)) {
        *out = static_cast<IMpModuleHost*>(this);
        ++references;
        return mpOk;
    }
    // The audio host is offered only when offerSampleRate is set; it is a member of this driver,
    // so it lives exactly as long as the driver.
    if (iid == MP_IID_AUDIO_HOST && offerSampleRate) {
        *out = static_cast<IMpAudioHost*>(&audioHost_);
        ++references;
        return mpOk;
    }
    *out = nullptr;
    return mpUnsupported;
}

int32_t MpDriver::AudioHost::QueryInterface(const MpGuid& iid, void** out) {
    if (out == nullptr) {
        return mpFailed;
    }
    if (iid == gmpi::MP_IID_UNKNOWN || iid == MP_IID_AUDIO_HOST) {
        *out = static_cast<IMpAudioHost*>(this);
        AddRef();
        return mpOk;
    }
    *out = nullptr;
    return mpUnsupported;
}

int32_t MpDriver::AudioHost::querySampleRate(double* rate) {
    // Counted even when rate is null. The rate is written whatever serviceResult is, so a
    // configured failure still delivers a rate.
    ++driver_.rateQueries;
    if (rate == nullptr) {
        return mpFailed;
    }
    *rate = driver_.sampleRate;
    return driver_.serviceResult;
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
        // Only a change of state on a connected output adjusts streamingOutputs_, so repeated
        // posts of the same state are counted once. A pin id that matches no output leaves the
        // count as it is.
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
    // runBlock reads this after processBlock returns to decide whether the module sleeps.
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
    // Counted and reported to the observer before the null check, so a call with a null out still
    // shows in both.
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

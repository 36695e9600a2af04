/*
 * Implements the module side of the host's calls for every module built on MpBase: reference
 * counting, interface lookup, buffer assignment and block processing. processBlock cuts each block
 * at its event offsets, renders the stretches between them through activeRoutine and gives each
 * group of events sharing an offset to handleGroup, which passes them to their pins and calls
 * pinsUpdated once. Output pins report streaming changes through outputStreamingChangedAt; when no
 * output streams, or sleepPolicy is 1, preSleepRoutine renders one more host block and then asks
 * for sleep. stretchEnd, set before every routine call, tells that bookkeeping where the current
 * call stops.
 */
#include "MpBase.h"

#include "MpPin.h"
#include "MpResult.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

// Throws when the host object is null or lacks IMpModuleHost, so the instance is never built; the
// audio host is optional, and both references taken here are kept until the destructor.
MpBase::MpBase(gmpi::IMpUnknown* hostObject) {
    void* services = nullptr;
    if (hostObject != nullptr) {
        hostObject->QueryInterface(MP_IID_MODULE_HOST, &services);
    }
    if (services == nullptr) {
        throw std::runtime_error("the host object provides no IMpModuleHost");
    }
    host = static_cast<IMpModuleHost*>(services);
    void* settings = nullptr;
    if (hostObject->QueryInterface(MP_IID_AUDIO_HOST, &settings) == mpOk && settings != nullptr) {
        audioHost = static_cast<IMpAudioHost*>(settings);
    }
}

MpBase::~MpBase() {
    if (audioHost != nullptr) {
        audioHost->Release();
    }
    host->Release();
    pinsById.clear();
}

int32_t MpBase::QueryInterface(const MpGuid& iid, void** out) {
    if (out == nullptr) {
        return mpFailed;
    }
    if (mpGuidCompare(iid, gmpi::MP_IID_UNKNOWN) == 0 ||
        mpGuidCompare(iid, gmpi::MP_IID_PLUGIN) == 0) {
        *out = static_cast<gmpi::IMpPlugin*>(this);
        AddRef();
        return mpOk;
    }
    *out = nullptr;
    return mpUnsupported;
}

int32_t MpBase::AddRef() {
    return ++refCount;
}

int32_t MpBase::Release() {
    // The count is read into a local before delete, so the return touches no member of the
    // destroyed object.
    const int32_t count = --refCount;
    if (count == 0) {
        delete this;
    }
    return count;
}

int32_t MpBase::activate() {
    return mpOk;
}

int32_t MpBase::assignBuffer(int32_t pinId, float* buffer) {
    // Catches everything, so no exception crosses the interface back into the host.
    try {
        MpPinBase* pin = findPin(pinId);
        if (pin == nullptr) {
            return mpFailed;
        }
        pin->bindBuffer(buffer);
        return mpOk;
    } catch (...) {
        return mpFailed;
    }
}

int32_t MpBase::acceptMessage(int32_t, int32_t, int32_t) {
    return mpOk;
}

void MpBase::pinMessageHook(int32_t, const void*, int32_t) {}

void MpBase::pinsUpdated() {
    // outputsDerived is set when the group's initial update has already run updateOutputs, so each
    // group derives the outputs at most once.
    if (!outputsDerived) {
        updateOutputs();
    }
}

void MpBase::updateOutputs() {}

void MpBase::sendInitialUpdates() {
    announcing = true;
    updateOutputs();
    announcing = false;
    outputsDerived = true;
    for (auto& [id, pin] : pinsById) {
        if (pin->directionCode() == 1) {
            pin->sendInitialUpdate();
        }
    }
}

MpPinBase* MpBase::findPin(int32_t pinId) const {
    auto found = pinsById.find(pinId);
    return found == pinsById.end() ? nullptr : found->second;
}

namespace {

bool isPinEvent(int32_t kind) {
    return kind >= evPinValue && kind <= evPinMessage;
}

bool isPinChange(int32_t kind) {
    return kind >= evPinValue && kind <= evStreamStatusB;
}

// An offset the host promised to be in [position, length]; out-of-order or
// out-of-block offsets are pulled into that range so nothing renders outside.
int32_t clampOffset(int32_t offset, int32_t position, int32_t length) {
    // position never exceeds length, so the range is valid; in a 64-sample block at position 20,
    // offsets -5 and 10 both become 20 and offset 200 becomes 64.
    return std::clamp(offset, position, length);
}

} // namespace

void MpBase::processBlock(int32_t sampleFrames, const MpTimedEvent* events) {
    const int32_t length = std::max(sampleFrames, 0);
    // stretchEnd is set before every routine call, so the sleep bookkeeping knows where that
    // call's rendering stops.
    if (events == nullptr) {
        stretchEnd = length;
        (this->*activeRoutine)(0, length);
        return;
    }
    if (events->next == nullptr && events->sampleOffset <= 0) {
        // One event, at the block's start (an offset below 0 is pulled to
        // it): its group, then the whole block.
        blockPosition = 0;
        handleGroup(events, nullptr);
        stretchEnd = length;
        (this->*activeRoutine)(0, length);
        return;
    }
    processWithEvents(length, events);
}

MP_NOINLINE void MpBase::processWithEvents(int32_t length, const MpTimedEvent* events) {
    int32_t position = 0;
    int32_t remaining = length;
    const MpTimedEvent* current = events;
    while (current != nullptr) {
        // With length 64 and events at 10, 10 and 30: render 0..9, handle both events at 10 as one
        // group, render 10..29, handle 30, then render 30..63 after the loop.
        const int32_t offset = clampOffset(current->sampleOffset, position, length);
        const int32_t gap = offset - position;
        if (gap > 0) {
            stretchEnd = offset;
            (this->*activeRoutine)(position, gap);
            remaining -= gap;
            // A group at the very end of a non-empty block is therefore never handled; in an empty
            // block every gap is 0, so its events still are.
            if (remaining == 0) {
                return;
            }
            position = offset;
        }
        const MpTimedEvent* end = current->next;
        // end becomes the first event of the next group, compared by clamped offset.
        while (end != nullptr && clampOffset(end->sampleOffset, position, length) == offset) {
            end = end->next;
        }
        blockPosition = offset;
        handleGroup(current, end);
        current = end;
    }
    stretchEnd = length;
    (this->*activeRoutine)(position, remaining);
}

// Three passes: every pin's beforeEvent, then every dispatch, then one pinsUpdated for the whole
// group before every afterEvent, so a module sees all the values of one sample together.
void MpBase::handleGroup(const MpTimedEvent* first, const MpTimedEvent* end) {
    outputsDerived = false;
    if (first->next == end) {
        // A group of one event, the usual case: the same three passes with
        // one lookup.
        const int32_t kind = first->kind;
        if (isPinEvent(kind)) {
            MpPinBase* pin = findPin(first->pinId);
            if (pin != nullptr) {
                pin->beforeEvent(first);
                pin->dispatchEvent(first);
            }
            if (isPinChange(kind)) {
                pinsUpdated();
            }
            if (pin != nullptr) {
                pin->afterEvent(first);
            }
        } else if (kind == evInitialUpdate) {
            sendInitialUpdates();
        }
        return;
    }
    bool pinChanged = false;
    for (const MpTimedEvent* e = first; e != end; e = e->next) {
        if (isPinEvent(e->kind)) {
            if (MpPinBase* pin = findPin(e->pinId)) {
                pin->beforeEvent(e);
            }
        }
        pinChanged = pinChanged || isPinChange(e->kind);
    }
    for (const MpTimedEvent* e = first; e != end; e = e->next) {
        if (isPinEvent(e->kind)) {
            if (MpPinBase* pin = findPin(e->pinId)) {
                pin->dispatchEvent(e);
            }
        } else if (e->kind == evInitialUpdate) {
            sendInitialUpdates();
        }
    }
    if (pinChanged) {
        pinsUpdated();
    }
    for (const MpTimedEvent* e = first; e != end; e = e->next) {
        if (isPinEvent(e->kind)) {
            if (MpPinBase* pin = findPin(e->pinId)) {
                pin->afterEvent(e);
            }
        }
    }
}

double MpBase::sampleRate() const {
    if (audioHost == nullptr) {
        return 0.0;
    }
    double rate = 0.0;
    audioHost->querySampleRate(&rate);
    // Also false for NaN: whatever the host wrote, a module sees a usable
    // rate or 0.
    if (!(rate > 0.0 && rate <= std::numeric_limits<double>::max())) {
        return 0.0;
    }
    return rate;
}

// While the active routine is the chosen one, both change; while another routine such as
// preSleepRoutine is active, only chosenRoutine changes, and that routine renders through it
// later.
void MpBase::setBlockRoutine(BlockRoutine routine) {
    if (activeRoutine == chosenRoutine) {
        activeRoutine = routine;
    }
    chosenRoutine = routine;
}

void MpBase::idleRoutine(int32_t, int32_t) {}

int32_t MpBase::hostBlockSize() {
    int32_t blockSize = 0;
    host->queryBlockSize(&blockSize);
    return blockSize;
}

void MpBase::preSleepRoutine(int32_t offset, int32_t count) {
    for (;;) {
        // sleepPolicy -1 follows the count of streaming outputs, 1 always allows sleep, and any
        // other value never does.
        const bool maySleep = sleepPolicy == -1 ? streamingOutputs == 0 : sleepPolicy == 1;
        if (!maySleep) {
            activeRoutine = chosenRoutine;
            if (count > 0) {
                stretchEnd = offset + count;
                (this->*chosenRoutine)(offset, count);
            }
            return;
        }
        // Countdown spent: nothing renders, and sleep is requested only on a call that reaches the
        // full block's end. With block 64 and a change at 10, 54 samples render, 10 more in the
        // next block, then offset 10 with count 54 ends at 64 and requests sleep.
        if (sleepCountdown <= 0) {
            const int32_t blockSize = hostBlockSize();
            if (offset + count == blockSize) {
                host->requestSleep();
            }
            return;
        }
        // Without this, a count of 0 would give n = 0 and the loop would never end.
        if (count <= 0) {
            return;
        }
        const int32_t n = std::min(sleepCountdown, count);
        sleepCountdown -= n;
        stretchEnd = offset + n;
        (this->*chosenRoutine)(offset, n);
        offset += n;
        count -= n;
    }
}

// A call rendering to stretchEnd 64 whose output reports at 10 gets a fresh countdown of 64, less
// the 54 samples already rendered, so 10 remain for the next block.
void MpBase::outputStreamingChangedAt(bool isStreaming, bool changed, int32_t sampleOffset) {
    outputStreamingChanged(isStreaming, changed);
    if (activeRoutine == &MpBase::preSleepRoutine) {
        // The routine has rendered its stretch up to stretchEnd already; the
        // block after the report counts from sampleOffset.
        const int32_t rendered = std::clamp(stretchEnd - sampleOffset, 0, sleepCountdown);
        sleepCountdown -= rendered;
    }
}

void MpBase::outputStreamingChanged(bool isStreaming, bool changed) {
    if (changed) {
        streamingOutputs += isStreaming ? 1 : -1;
    }
    if (streamingOutputs != 0 && sleepPolicy != 1) {
        activeRoutine = chosenRoutine;
        return;
    }
    activeRoutine = &MpBase::preSleepRoutine;
    // One more full host block renders before sleep; a negative block size counts as 0.
    sleepCountdown = std::max(hostBlockSize(), 0);
}

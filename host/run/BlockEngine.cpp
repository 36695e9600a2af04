/*
 * Runs a module one block at a time through a RecordingHost and returns a BlockRecord for each
 * block. The constructor gives every audio pin a zeroed buffer, and start connects those buffers
 * and activates the module. Each runBlock turns the scheduled events into MpTimedEvent, calls
 * process, and rebuilds the delivered list by merging the tap's stream-status events with the
 * given events. start must come before the first runBlock, and each runBlock reads and clears the
 * host's recorded calls.
 */
#include "BlockEngine.h"

#include "HostError.h"
#include "MpResult.h"

#include <algorithm>
#include <cstring>

namespace mphost {

namespace {

bool isStreamStatus(int32_t kind) {
    return kind == evStreamStatusA || kind == evStreamStatusB;
}

ScheduledEvent statusEvent(int64_t firstSample, const MpTimedEvent& status) {
    ScheduledEvent event{firstSample + status.sampleOffset, status.kind, status.pinId, {}, {}};
    // byteCount is clamped to 0..8, so a negative or oversized count copies at most 8 inline
    // bytes.
    const auto size = static_cast<size_t>(std::clamp(status.byteCount, 0, 8));
    event.payload.assign(status.inlineBytes, status.inlineBytes + size);
    // The flag is 1 when any payload byte is nonzero, e.g. bytes 00 01 on pin 3 give "statusA
    // 3=1".
    const bool moving = std::any_of(event.payload.begin(), event.payload.end(),
                                    [](unsigned char byte) { return byte != 0; });
    event.label = std::string(status.kind == evStreamStatusA ? "statusA " : "statusB ") +
                  std::to_string(status.pinId) + (moving ? "=1" : "=0");
    return event;
}

} // namespace

BlockEngine::BlockEngine(gmpi::IMpPlugin& module, RecordingHost& host,
                         const ModuleDescription& description)
    : module_(module), host_(host), tap_(module) {
    // Every buffer holds maxBlock samples, zeroed; the pointers connected in start stay valid only
    // while these vectors keep their size.
    const auto blockSize = static_cast<size_t>(host.maxBlock());
    for (const auto& pin : description.pins) {
        if (!pin.isAudio()) {
            continue;
        }
        if (pin.isOutput()) {
            outputPins_.push_back(pin.id);
            outputBuffers_.emplace_back(blockSize, 0.0f);
        } else {
            inputPins_.push_back(pin.id);
            inputBuffers_.emplace_back(blockSize, 0.0f);
        }
    }
}

void BlockEngine::start() {
    // The tap is attached before any buffer is connected, so the host's calls to the module
    // already pass through it.
    host_.attach(&tap_);
    auto check = [](int32_t pinId, int32_t result) {
        if (result != mpOk) {
            throw HostError("the module refuses a buffer for pin " + std::to_string(pinId) +
                            " (result " + std::to_string(result) + ")");
        }
    };
    for (size_t i = 0; i < inputPins_.size(); ++i) {
        check(inputPins_[i], host_.connectInput(inputPins_[i], inputBuffers_[i].data()));
    }
    for (size_t i = 0; i < outputPins_.size(); ++i) {
        check(outputPins_[i], host_.connectOutput(outputPins_[i], outputBuffers_[i].data()));
    }
    const int32_t result = module_.activate();
    if (result != mpOk) {
        throw HostError("the module's activate failed (result " + std::to_string(result) + ")");
    }
}

std::vector<ScheduledEvent> BlockEngine::delivered(int64_t firstSample,
                                                   const std::vector<ScheduledEvent>& given) const {
    std::vector<ScheduledEvent> events;
    size_t next = 0;
    // Walks the tap's list in delivery order; a stream-status event is rebuilt from the tap, and
    // any other event is taken as the next given one, so given events keep their order.
    for (const MpTimedEvent& event : tap_.delivered()) {
        if (isStreamStatus(event.kind)) {
            events.push_back(statusEvent(firstSample, event));
        } else if (next < given.size()) {
            events.push_back(given[next++]);
        }
    }
    // A skipped block delivers nothing; its events are listed as given.
    events.insert(events.end(), given.begin() + static_cast<std::ptrdiff_t>(next), given.end());
    return events;
}

BlockRecord BlockEngine::runBlock(const std::vector<ScheduledEvent>& events) {
    BlockRecord record;
    record.index = nextBlock_++;
    record.length = host_.maxBlock();
    // Blocks are numbered from 0 and all are maxBlock long, e.g. block 3 with a block size of 64
    // starts at sample 192.
    record.firstSample = record.index * record.length;

    for (const ScheduledEvent& event : events) {
        MpTimedEvent timed{};
        // Turns the absolute sample into an offset in the block; the precondition that events lie
        // inside the block keeps it between 0 and length - 1.
        timed.sampleOffset = static_cast<int32_t>(event.sample - record.firstSample);
        timed.kind = event.kind;
        timed.pinId = event.pinId;
        timed.byteCount = static_cast<int32_t>(event.payload.size());
        if (event.payload.empty()) {
            // Nothing to carry: inlineBytes stays zero and extraData null.
        } else if (event.payload.size() <= sizeof timed.inlineBytes) {
            std::memcpy(timed.inlineBytes, event.payload.data(), event.payload.size());
        } else {
            // A payload too big for inlineBytes is passed by pointer into the caller's event,
            // which stays alive through the process call below.
            timed.extraData = event.payload.data();
        }
        host_.addEvent(timed);
    }
    // Cleared just before process, so delivered sees only this block's list.
    tap_.clear();
    record.processed = host_.process(record.length) > 0;
    record.events = delivered(record.firstSample, events);
    record.calls = host_.calls();
    // callCount counts every call, while calls() holds only those the table kept; the difference
    // is the calls it could not record.
    record.unrecordedCalls = host_.callCount - static_cast<int64_t>(host_.calls().size());
    host_.clearCalls();
    host_.callCount = 0;
    // The buffers are copied, so the record keeps this block's samples after the next block
    // overwrites them.
    record.outputs = outputBuffers_;
    record.inputs = inputBuffers_;
    return record;
}

} // namespace mphost

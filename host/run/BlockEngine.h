// Drives one module instance block by block the way the host does: a buffer
// for every described audio pin, activate, then processBlock per block with
// that block's timed events and input samples, through the recording host's
// driver (MpDriver), which honours requestSleep: a sleeping module's blocks
// without events whose inputs hold still are skipped and its outputs hold
// their last sample. This class adds the buffers and the record of a block.
//
// The engine does not own the module or the host. The host must be the
// RecordingHost the module was created with; its maxBlock() is the run's
// block size. The host drives the module through the engine's EventTap,
// which passes every call on and shows the engine the stream status the
// host adds. The engine reads and clears its recorded calls after each
// block. Not thread-safe.
#pragma once

#include "Description.h"
#include "EventTap.h"
#include "IMpPlugin.h"
#include "RecordingHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mphost {

// An event at an absolute sample position of the run.
struct ScheduledEvent {
    int64_t sample = 0;
    int32_t kind = 0;
    int32_t pinId = -1;
    std::vector<unsigned char> payload;
    std::string label; // how reports name it, e.g. "init" or "0=10"
};

// What happened in one block.
struct BlockRecord {
    int64_t index = 0;
    int64_t firstSample = 0;
    int32_t length = 0;
    bool processed = false; // false: the module slept and was not called
    // The events delivered in this block, in the order the module got them:
    // those given to runBlock and the stream status the host added on the
    // audio inputs (evStreamStatusA/B, labelled "statusA PIN=FLAG").
    std::vector<ScheduledEvent> events;
    std::vector<MpHostCall> calls;           // block and sample filled in
    int64_t unrecordedCalls = 0;             // calls past the recording host's table
    std::vector<std::vector<float>> outputs; // each output audio pin's buffer after the block
    std::vector<std::vector<float>> inputs;  // each input audio pin's buffer in the block
};

class BlockEngine {
public:
    BlockEngine(gmpi::IMpPlugin& module, RecordingHost& host, const ModuleDescription& description);

    // Assigns a buffer to every described audio pin and activates the module.
    // Throws HostError when the module refuses a buffer or activation; the
    // host calls made meanwhile are kept for the first block's record.
    void start();

    // The buffer of input audio pin `index` (of inputPins()), blockSize()
    // samples, which the caller fills before each runBlock; it starts silent.
    std::vector<float>& inputBuffer(size_t index) { return inputBuffers_[index]; }

    // Runs the next block with the given events, which must lie inside it and
    // be sorted by sample.
    BlockRecord runBlock(const std::vector<ScheduledEvent>& events);

    bool asleep() const { return host_.asleep(); }
    int32_t blockSize() const { return host_.maxBlock(); }
    // The ids of the output audio pins, in description order; the outputs of
    // every BlockRecord follow this order.
    const std::vector<int32_t>& outputPins() const { return outputPins_; }
    // The ids of the input audio pins, in description order; the inputs of
    // every BlockRecord follow this order.
    const std::vector<int32_t>& inputPins() const { return inputPins_; }

private:
    // The events the module got in the block at firstSample: given, with
    // the stream status the tap saw put in at its place in the list.
    std::vector<ScheduledEvent> delivered(int64_t firstSample,
                                          const std::vector<ScheduledEvent>& given) const;

    gmpi::IMpPlugin& module_;
    RecordingHost& host_;
    EventTap tap_; // what the host hands the module, to record the stream status
    std::vector<int32_t> outputPins_;
    std::vector<int32_t> inputPins_;
    std::vector<std::vector<float>> outputBuffers_;
    std::vector<std::vector<float>> inputBuffers_;
    int64_t nextBlock_ = 0;
};

} // namespace mphost

// sleep-input-wake: a module asleep on a still audio input wakes when the
// input starts to move. sleep-hold-position: an output the module says holds
// from a sample on is constant from there. process-sample-rates: a module
// renders finite samples (each check of this file runs at every rate of
// checkedRates).
#include "checks/Catalogue.h"
#include "runner/CheckRunner.h"
#include "session/CheckSupport.h"
#include "session/Session.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mpvalidate {

namespace {

constexpr int maxBlocksToSleep = 8;
// 0: a module whose output starts at 0 and follows its input is caught up.
constexpr float stillValue = 0.0f;

bool hasAudioInput(const ModuleDescription& module) {
    for (const PinDescription& pin : module.pins) {
        if (pin.isAudio() && pin.isInput()) {
            return true;
        }
    }
    return false;
}

// Blocks a module on a still input gets to fall asleep in: 8, or as many as
// make 2048 samples when the blocks are short.
int blocksToSleep(int32_t size) {
    return std::max(maxBlocksToSleep, 2048 / std::max(size, int32_t{1}));
}

// Starts the module on still inputs and runs still blocks until it asks to
// sleep; returns whether it did.
bool sleepOnStillInput(Session& session, const std::string& at) {
    const int64_t before = session.host.sleepRequests;
    EventList start = session.startEvents(0.5f);
    session.processStill(session.blockSize, stillValue, start, at + ", block 1");
    const int blocks = blocksToSleep(session.blockSize);
    for (int block = 2; block <= blocks && session.host.sleepRequests == before; ++block) {
        EventList none;
        session.processStill(session.blockSize, stillValue, none,
                             at + ", block " + std::to_string(block));
    }
    return session.host.sleepRequests > before;
}

CheckResult wakeOnMovingInput(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        if (!hasAudioInput(module)) {
            return {Status::Skip, quoted(module) + " has no audio input"};
        }
        for (int32_t size : context.blockSizes) {
            const std::string at = "block size " + std::to_string(size);
            Session session(context, module, size);
            if (!sleepOnStillInput(session, at)) {
                return {Status::Skip, "the module never asked to sleep: it streams (" + at +
                                          ", still input: no requestSleep within " +
                                          std::to_string(blocksToSleep(size)) + " blocks)"};
            }
            session.markAllUnwritten();
            session.process(size, at + ", input moving");
            // The first sample that differs from the still value: there the
            // host says the input moves.
            int32_t moves = size;
            for (const auto& [pin, input] : session.inputs) {
                for (int32_t s = 0; s < size && s < moves; ++s) {
                    if (bitsOf(input.data()[s]) != bitsOf(stillValue)) {
                        moves = s;
                    }
                }
            }
            for (const auto& [pin, buffer] : session.outputs) {
                const int32_t missing = buffer->firstUnwritten(moves, size);
                require(missing < 0, at + ": asleep on a still input, the module left sample " +
                                         std::to_string(missing) + " of pin " +
                                         std::to_string(pin) +
                                         " unrendered after the input started to move at " +
                                         std::to_string(moves) + ": it did not wake");
            }
        }
    }
    return {};
}

// Every "holds from here" the module posted in the last block: position in
// the block, and the output constant from there to the block's end (or to
// the pin's next streaming report).
void requireHeldFromPosition(const Session& session, int32_t size, const std::string& at) {
    const auto& calls = session.host.calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        const MpHostCall& call = calls[i];
        if (call.kind != MpHostCall::PinStreaming || call.streaming != 0) {
            continue;
        }
        require(call.position >= 0 && call.position <= size,
                at + ": pin " + std::to_string(call.pinId) + " was said to hold from sample " +
                    std::to_string(call.position) + ", outside the block of " +
                    std::to_string(size));
        int32_t end = size;
        for (size_t j = i + 1; j < calls.size(); ++j) {
            if (calls[j].kind == MpHostCall::PinStreaming && calls[j].pinId == call.pinId) {
                end = std::max(calls[j].position, call.position);
                break;
            }
        }
        const GuardedBuffer* buffer = nullptr;
        for (const auto& [pin, output] : session.outputs) {
            if (pin == call.pinId) {
                buffer = output;
            }
        }
        if (buffer == nullptr || call.position >= end) {
            continue;
        }
        const float* samples = buffer->data();
        for (int32_t s = call.position + 1; s < end; ++s) {
            require(bitsOf(samples[s]) == bitsOf(samples[call.position]),
                    at + ": pin " + std::to_string(call.pinId) + " was said to hold from sample " +
                        std::to_string(call.position) + ", but sample " + std::to_string(s) +
                        " differs from it");
        }
    }
}

CheckResult holdsFromPosition(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        for (int32_t size : context.blockSizes) {
            const std::string at = "block size " + std::to_string(size);
            Session session(context, module, size);
            // A moving block with the first update, then still blocks: a
            // module that follows its input settles somewhere in them.
            session.host.clearCalls();
            EventList start = session.startEvents(0.5f);
            session.process(size, start, at + ", block 1");
            requireHeldFromPosition(session, size, at + ", block 1");
            for (int block = 2; block <= maxBlocksToSleep; ++block) {
                session.host.clearCalls();
                EventList none;
                const std::string where = at + ", block " + std::to_string(block);
                session.processStill(size, stillValue, none, where);
                requireHeldFromPosition(session, size, where);
            }
        }
    }
    return {};
}

CheckResult finiteAtEveryRate(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        for (int32_t size : context.blockSizes) {
            const std::string at = "block size " + std::to_string(size);
            Session session(context, module, size);
            EventList start = session.startEvents(0.5f);
            for (int block = 1; block <= 4; ++block) {
                const std::string where = at + ", block " + std::to_string(block);
                noteProgress(where);
                if (block == 1) {
                    session.process(size, start, where);
                } else {
                    session.process(size, where);
                }
                for (const auto& [pin, buffer] : session.outputs) {
                    for (int32_t s = 0; s < size; ++s) {
                        require(std::isfinite(buffer->data()[s]),
                                where + ": sample " + std::to_string(s) + " of pin " +
                                    std::to_string(pin) + " is " +
                                    std::to_string(buffer->data()[s]));
                    }
                }
            }
        }
    }
    return {};
}

} // namespace

std::vector<CheckInfo> streamChecks() {
    return {
        atEveryRate({"sleep-input-wake",
                     "a module asleep on a still audio input wakes when the input moves",
                     wakeOnMovingInput}),
        atEveryRate(
            {"sleep-hold-position",
             "an output the module says holds from a sample is constant from that sample on",
             holdsFromPosition}),
        atEveryRate({"process-sample-rates",
                     "at 44100, 48000 and 96000 Hz every output sample is finite",
                     finiteAtEveryRate}),
    };
}

} // namespace mpvalidate

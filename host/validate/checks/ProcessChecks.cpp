// process-*: block sizes, event positions, groups of events, blocks split
// by events that change nothing, and allocations inside processBlock. Output
// buffers are guarded on both sides and start out as tagged NaNs, so stray
// writes and unrendered samples both show; inputs carry a test signal and sit
// against inaccessible pages, so reads outside the block crash.
#include "AllocationCounter.h"
#include "allocation/AllocationImports.h"
#include "checks/Catalogue.h"
#include "guard/GuardPages.h"
#include "runner/CheckRunner.h"
#include "session/CheckSupport.h"
#include "session/Session.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace mpvalidate {

namespace {

std::string pinText(int32_t pin) {
    return "pin " + std::to_string(pin);
}

// True when any pin is both audio and input. A module with no such pin gets only the AgainstEnd
// placement.
bool hasAudioInput(const ModuleDescription& module) {
    return std::any_of(module.pins.begin(), module.pins.end(),
                       [](const PinDescription& pin) { return pin.isAudio() && pin.isInput(); });
}

// Where the inputs' blocks are put: against the page after them always, and
// against the page before them too when that is a different placement (the
// block does not fill whole pages).
std::vector<InputPlacement> placementsToTry(const ModuleDescription& module, int32_t size) {
    // Example, with 4-byte floats and 4096-byte pages. Size 1024 fills exactly one page, so only
    // AgainstEnd is tried. Size 100 takes 400 bytes, which leaves room for a separate AgainstStart
    // placement.
    std::vector<InputPlacement> placements{InputPlacement::AgainstEnd};
    if (hasAudioInput(module) && static_cast<size_t>(size) * sizeof(float) % pageSize() != 0) {
        placements.push_back(InputPlacement::AgainstStart);
    }
    return placements;
}

// Each module, each block size from blockSizesToTry and each placement gets a fresh session. The
// first block, which carries the start events, must be fully rendered; blocks 2 to 4 follow with
// no events.
CheckResult blockSizes(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        for (int32_t size : blockSizesToTry(context)) {
            for (InputPlacement placement : placementsToTry(module, size)) {
                const std::string at = "block size " + std::to_string(size) +
                                       (placement == InputPlacement::AgainstStart
                                            ? " (inputs against the page before them)"
                                            : "");
                noteProgress(at);
                Session session(context, module, size, false, placement);
                EventList start = session.startEvents(0.25f);
                session.process(size, start, at + ", first block");
                for (const auto& [pin, buffer] : session.outputs) {
                    // A negative result means every sample in [0, size) was written; otherwise it
                    // is the first untouched sample.
                    const int32_t missing = buffer->firstUnwritten(0, size);
                    require(missing < 0, at + ": sample " + std::to_string(missing) + " of " +
                                             pinText(pin) +
                                             " was not rendered in the first block after the "
                                             "initial update and value");
                }
                for (int block = 2; block <= 4; ++block) {
                    // Outputs are re-marked before each later block, so each block starts from the
                    // tagged state again.
                    session.markAllUnwritten();
                    session.process(size, at + ", block " + std::to_string(block));
                }
            }
        }
    }
    return {};
}

// Two instances driven alike, except that one gets events the other does not;
// samples before the events' offset must come out the same in both.
void compareBefore(Session& with, Session& without, int32_t offset, const std::string& at) {
    // Outputs are paired by index, so both sessions must list their outputs in the same order.
    for (size_t i = 0; i < with.outputs.size(); ++i) {
        const GuardedBuffer& a = *with.outputs[i].second;
        const GuardedBuffer& b = *without.outputs[i].second;
        // The comparison stops at offset or at the buffer's size. An offset equal to the block
        // size therefore compares the whole block, and offset 0 compares nothing.
        for (int32_t s = 0; s < offset && s < a.size(); ++s) {
            // Comparing bit patterns rather than floats lets tagged NaNs match when they are
            // identical, and makes a sign change of zero count as a difference.
            require(bitsOf(a.data()[s]) == bitsOf(b.data()[s]),
                    at + ": sample " + std::to_string(s) + " of " + pinText(with.outputs[i].first) +
                        " changed although the event comes later, at " + std::to_string(offset));
        }
    }
}

// For each module with value inputs, every block size and every offset, two alike sessions run
// side by side, and only one gets value events. Samples before the offset must match; the sample
// at the offset must be written.
CheckResult eventOffsets(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        const std::vector<int32_t> inputs = valueInputs(module);
        if (inputs.empty()) {
            continue;
        }
        for (int32_t size : context.blockSizes) {
            // An offset of size lies just past the block, so the whole block must be left alone.
            // With block size 1, offsets 0 and size-1 coincide, and that case runs twice.
            for (int32_t offset : {0, size - 1, size}) {
                // The event comes in the first block, right after the first
                // update and values, or alone in the block after.
                for (const bool firstBlock : {true, false}) {
                    const std::string at = "block size " + std::to_string(size) + ", event at " +
                                           std::to_string(offset) +
                                           (firstBlock ? " of the first block" : " of block 2");
                    noteProgress(at);
                    Session with(context, module, size);
                    Session without(context, module, size);
                    EventList withEvents = with.startEvents(0.25f);
                    EventList withoutEvents = without.startEvents(0.25f);
                    // For block 2, both sessions first process the start events, are re-marked
                    // unwritten and get fresh event lists, so the start events are not sent again
                    // alongside the value.
                    if (!firstBlock) {
                        with.process(size, withEvents, at + ", first block");
                        without.process(size, withoutEvents, at + ", first block");
                        with.markAllUnwritten();
                        without.markAllUnwritten();
                        withEvents = EventList();
                        withoutEvents = EventList();
                    }
                    for (int32_t pin : inputs) {
                        // 4.0 differs from the 0.25 the start events use, so a change is expected
                        // from the offset on.
                        withEvents.add(valueEvent(offset, pin, 4.0f));
                    }
                    with.process(size, withEvents, at);
                    without.process(size, withoutEvents, at + ", without the event");
                    compareBefore(with, without, offset, at);
                    // At offset == size no sample of this block is at or after the event, so only
                    // the comparison above applies.
                    if (offset < size) {
                        for (const auto& [pin, buffer] : with.outputs) {
                            require(!buffer->unwritten(offset),
                                    at + ": the new value was not rendered at its offset on " +
                                        pinText(pin));
                        }
                    }
                }
            }
        }
    }
    return {};
}

// For each module with value inputs and each block size, one session gets three events per input
// at size/2, and must render bit for bit like a session that gets only the last value. This holds
// in that block and in the block after.
CheckResult eventGroups(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        const std::vector<int32_t> inputs = valueInputs(module);
        if (inputs.empty()) {
            continue;
        }
        for (int32_t size : context.blockSizes) {
            // Block size 1 gives offset 0, so the group then sits at the very start of the block.
            const int32_t offset = size / 2;
            const std::string at =
                "block size " + std::to_string(size) + ", group at " + std::to_string(offset);
            noteProgress(at);
            // Several values for each input in one group against the last one alone.
            Session group(context, module, size);
            Session single(context, module, size);
            for (Session* s : {&group, &single}) {
                EventList start = s->startEvents(0.25f);
                s->process(size, start, at + ", first block");
            }
            EventList many;
            EventList last;
            for (int32_t pin : inputs) {
                // For each pin the group is value 8.0, then a pin message, then value 2.0; the
                // single session gets only the 2.0.
                many.add(valueEvent(offset, pin, 8.0f))
                    .add(plainEvent(offset, evPinMessage, pin))
                    .add(valueEvent(offset, pin, 2.0f));
                last.add(valueEvent(offset, pin, 2.0f));
            }
            // Compares every sample of every output, including those before the offset, where both
            // sessions have had identical input.
            const auto compare = [&](const std::string& when) {
                for (size_t i = 0; i < group.outputs.size(); ++i) {
                    const GuardedBuffer& a = *group.outputs[i].second;
                    const GuardedBuffer& b = *single.outputs[i].second;
                    for (int32_t s = 0; s < size; ++s) {
                        require(bitsOf(a.data()[s]) == bitsOf(b.data()[s]),
                                at + ", " + when + ": sample " + std::to_string(s) + " of " +
                                    pinText(group.outputs[i].first) +
                                    " differs from a group holding only the last value");
                    }
                }
            };
            group.process(size, many, at);
            single.process(size, last, at + ", last value alone");
            compare("the block of the group");
            // The block after carries no events. It catches a module whose state after the group
            // differs even though the group's own block matched.
            group.process(size, at + ", the block after");
            single.process(size, at + ", the block after");
            compare("the block after");
        }
    }
    return {};
}

// An event kind no module knows: it must not change anything.
constexpr int32_t unknownKind = 99;

// Offsets 0, 1, a third, a half, the last sample and the block end, each once.
std::vector<int32_t> splitOffsets(int32_t size) {
    // Example: size 64 gives 0, 1, 21, 32, 63, 64. Size 2 gives 0, 1, 0, 1, 1, 2, which becomes 0,
    // 1, 2. Sorting comes first because unique only drops adjacent repeats.
    std::vector<int32_t> offsets{0, 1, size / 3, size / 2, size - 1, size};
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

std::string joined(const std::vector<int32_t>& values) {
    std::string text;
    for (int32_t v : values) {
        text += (text.empty() ? "" : ", ") + std::to_string(v);
    }
    return text;
}

CheckResult splitInvariance(const CheckContext& context) {
    constexpr int blocks = 4;
    for (const ModuleDescription& module : context.modules) {
        // Split events go to the first pin's id, or to 0 for a module with no pins.
        const int32_t eventPin = module.pins.empty() ? 0 : module.pins.front().id;
        for (int32_t size : context.blockSizes) {
            const std::vector<int32_t> offsets = splitOffsets(size);
            const std::string at = "block size " + std::to_string(size) + ", split at " +
                                   joined(offsets) + " by events of kind " +
                                   std::to_string(unknownKind);
            noteProgress(at);
            // The same instance setup and input twice, once with the blocks whole.
            Session whole(context, module, size);
            Session split(context, module, size);
            for (int block = 1; block <= blocks; ++block) {
                EventList wholeEvents;
                EventList splitEvents;
                // Only block 1 carries the start events, in both sessions alike. The split session
                // also gets an unknown-kind event at every offset in every block.
                if (block == 1) {
                    wholeEvents = whole.startEvents(0.25f);
                    splitEvents = split.startEvents(0.25f);
                }
                for (int32_t offset : offsets) {
                    splitEvents.add(plainEvent(offset, unknownKind, eventPin));
                }
                const std::string which = at + ", block " + std::to_string(block);
                // Both sessions are re-marked each block, so they start every block from the same
                // tagged state.
                whole.markAllUnwritten();
                split.markAllUnwritten();
                whole.process(size, wholeEvents, which + ", unsplit");
                split.process(size, splitEvents, which);
                for (size_t i = 0; i < whole.outputs.size(); ++i) {
                    const float* a = split.outputs[i].second->data();
                    const float* b = whole.outputs[i].second->data();
                    for (int32_t s = 0; s < size; ++s) {
                        // On a mismatch, hexBits shows the bit patterns of both samples.
                        require(bitsOf(a[s]) == bitsOf(b[s]),
                                which + ": sample " + std::to_string(s) + " of " +
                                    pinText(whole.outputs[i].first) + " is " + hexBits(a[s]) +
                                    ", but " + hexBits(b[s]) + " when the block is not split");
                    }
                }
            }
        }
    }
    return {};
}

CheckResult noAllocation(const CheckContext& context) {
    // The allocation counter is checked once, before any session is built.
    requireWorkingAllocationCounter();
    for (const ModuleDescription& module : context.modules) {
        const std::vector<int32_t> inputs = valueInputs(module);
        // Fixed sizes are used rather than context.blockSizes. Both exceed every offset the events
        // use: at most 50 in block 3, and size-1 in block 6.
        for (int32_t size : {64, 1024}) {
            Session session(context, module, size);
            // imports is held for the whole block loop and is built over session.library.
            const CountedAllocationImports imports(*session.library);
            // Six blocks: the first carries the start events, the third a mix for each input, and
            // the sixth a value at the last sample. The second, fourth and fifth are empty.
            std::vector<EventList> blocks(6);
            blocks[0] = session.startEvents(0.5f);
            for (int32_t pin : inputs) {
                blocks[2]
                    .add(valueEvent(10, pin, 1.5f))
                    .add(valueEvent(10, pin, 2.5f))
                    .add(plainEvent(20, evStreamStatusA, pin))
                    .add(plainEvent(20, evStreamStatusB, pin))
                    .add(plainEvent(30, evPinMessage, pin));
                blocks[5].add(valueEvent(size - 1, pin, 3.5f));
            }
            // These are added once per block, not per input. A module with no value inputs
            // therefore still meets an initial update and an event of kind 99 on pin 0 in the
            // third block.
            blocks[2].add(initialUpdateEvent(40)).add(plainEvent(50, 99, 0));
            for (size_t b = 0; b < blocks.size(); ++b) {
                const MpTimedEvent* first = blocks[b].first();
                // Counting brackets only the direct processBlock call, not session.process, so the
                // session's own work around the call is not counted.
                mphost::startCountingAllocations();
                session.plugin->processBlock(size, first);
                const long count = mphost::stopCountingAllocations();
                // The first block that allocates fails the check at once; b + 1 numbers blocks
                // from 1.
                if (count != 0) {
                    throw CheckFailure("processBlock allocated " + std::to_string(count) +
                                       " times, the first through " +
                                       mphost::firstCountedAllocation() + " (block size " +
                                       std::to_string(size) + ", block " + std::to_string(b + 1) +
                                       ")");
                }
            }
        }
    }
    return {};
}

} // namespace

// Each process check is wrapped by atEveryRate.
std::vector<CheckInfo> processChecks() {
    return {
        atEveryRate(
            {"process-block-sizes",
             "block sizes 1 to 4096 and random ones: the whole block rendered, nothing outside it",
             blockSizes}),
        atEveryRate(
            {"process-event-offsets",
             "events at offset 0, at the last sample and at the block end act from their offset on",
             eventOffsets}),
        atEveryRate({"process-event-groups",
                     "several events at one offset: the last value wins, as if it came alone",
                     eventGroups}),
        atEveryRate(
            {"process-split-invariance",
             "a block split by events of an unknown kind renders bit for bit like the whole block",
             splitInvariance}),
        atEveryRate(
            {"process-no-allocation",
             "processBlock never allocates (operator new, the malloc family, the system's heaps)",
             noAllocation}),
    };
}

} // namespace mpvalidate

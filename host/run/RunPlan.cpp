/*
 * Turns a module description and the run settings into a RunPlan: the timed events to send and the
 * run's length. planRun parses, resolves and encodes every --set first, so any bad request throws
 * before scheduling starts. scheduleEvents orders the events and runLength picks the block count.
 * Last, planRun refuses any event that falls at or past the end of the run.
 */
#include "RunPlan.h"

#include "HostError.h"
#include "MpTimedEvent.h"
#include "PinValues.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mphost {

namespace {

std::string valueLabel(const PinDescription& pin, const std::string& value) {
    return std::to_string(pin.id) + "=" + value;
}

// A --set read once: the request, its pin and its payload.
struct SetValue {
    SetRequest request;
    const PinDescription* pin;
    std::vector<unsigned char> payload;
};

// The events of the run in sample order: the starting group at sample 0
// (evInitialUpdate, then each control input's starting value, taken from a
// request at sample 0 where there is one), then the other requests in the
// order given.
std::vector<ScheduledEvent> scheduleEvents(const ModuleDescription& module,
                                           const std::vector<SetValue>& requests) {
    std::vector<ScheduledEvent> events;
    // The init event targets no pin, hence -1, and always comes first, so the list is never empty
    // and events.back() in planRun always exists.
    events.push_back({0, evInitialUpdate, -1, {}, "init"});
    std::vector<bool> used(requests.size(), false);
    for (const auto& pin : module.pins) {
        // Only control inputs whose datatype encodeValue knows get a starting value; other pins
        // get no starting event.
        if (!pin.isInput() || pin.isAudio() || !canEncode(pin)) {
            continue;
        }
        ScheduledEvent start{0, evPinValue, pin.id, zeroValue(pin), valueLabel(pin, "0")};
        for (size_t i = 0; i < requests.size(); ++i) {
            // Only the first sample-0 request for a pin replaces the zero; another one for the
            // same pin stays a later event at sample 0, sent after the whole starting group.
            if (!used[i] && requests[i].request.sample == 0 && requests[i].pin->id == pin.id) {
                start.payload = requests[i].payload;
                start.label = valueLabel(pin, requests[i].request.value);
                used[i] = true;
                break;
            }
        }
        events.push_back(std::move(start));
    }
    std::vector<ScheduledEvent> later;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (used[i]) {
            continue;
        }
        const SetValue& set = requests[i];
        later.push_back({set.request.sample, evPinValue, set.pin->id, set.payload,
                         valueLabel(*set.pin, set.request.value)});
    }
    // stable_sort keeps requests at the same sample in the order given, so the last one given is
    // sent last; it also leaves the latest event at the back.
    std::stable_sort(later.begin(), later.end(),
                     [](const auto& a, const auto& b) { return a.sample < b.sample; });
    events.insert(events.end(), later.begin(), later.end());
    return events;
}

// The run's length in blocks, from the first of: --blocks, --seconds, the
// sound files, the last event.
int64_t runLength(const RunSettings& settings, int32_t blockSize, double sampleRate,
                  int64_t lastEvent, int64_t fileFrames) {
    const std::string limit = "between 1 and " + std::to_string(maxRunBlocks) + " blocks";
    if (settings.blocks) {
        if (*settings.blocks < 1 || *settings.blocks > maxRunBlocks) {
            throw HostError("--blocks must be " + limit);
        }
        return *settings.blocks;
    }
    if (settings.seconds) {
        const double blocks =
            std::ceil(*settings.seconds * sampleRate / static_cast<double>(blockSize));
        // Written as !(blocks >= 1) so that NaN fails along with zero or negative seconds; 1
        // second at 48000 Hz in 128-sample blocks gives 375 blocks.
        if (!(blocks >= 1) || blocks > static_cast<double>(maxRunBlocks)) {
            throw HostError("--seconds must give " + limit);
        }
        return static_cast<int64_t>(blocks);
    }
    // Without files, an event at sample 1000 with 256-sample blocks gives 1000/256 + 3 = 6 blocks,
    // and early events still give at least 4.
    int64_t blocks = 0;
    // File lengths round up to whole blocks: 1000 frames in 256-sample blocks gives 3 + 1 = 4.
    if (fileFrames > 0) {
        // As long as the longest sound file.
        blocks = fileFrames / blockSize + (fileFrames % blockSize != 0 ? 1 : 0);
    } else {
        // Long enough to show the last event, the block after it and a sleep.
        blocks = std::max<int64_t>(4, lastEvent / blockSize + 3);
    }
    if (blocks > maxRunBlocks) {
        throw HostError("the run would last " + std::to_string(blocks) + " blocks, more than " +
                        std::to_string(maxRunBlocks) + "; give a shorter --set time or --blocks");
    }
    return blocks;
}

} // namespace

RunPlan planRun(const ModuleDescription& module, const RunSettings& settings, int32_t blockSize,
                double sampleRate, int64_t fileFrames) {
    std::vector<SetValue> requests;
    for (const auto& text : settings.setTexts) {
        SetRequest request = parseSetRequest(text, sampleRate);
        const PinDescription& pin = targetPin(module, request);
        // Only encodeValue's messages lack the request text, so only they are wrapped with it;
        // parseSetRequest and targetPin already name it.
        try {
            std::vector<unsigned char> payload = encodeValue(pin, request.value);
            requests.push_back({std::move(request), &pin, std::move(payload)});
        } catch (const HostError& error) {
            throw HostError("--set '" + text + "': " + error.what());
        }
    }
    RunPlan plan;
    plan.events = scheduleEvents(module, requests);
    plan.blockCount =
        runLength(settings, blockSize, sampleRate, plan.events.back().sample, fileFrames);
    const bool fromFiles = !settings.blocks && !settings.seconds && fileFrames > 0;
    // Sound files set the exact length in samples rather than whole blocks: 1000 frames give 1000
    // samples spread over 4 blocks of 256.
    plan.totalSamples = fromFiles ? fileFrames : plan.blockCount * blockSize;
    for (const auto& event : plan.events) {
        // In a 1000-frame run from files, an event at sample 1000 is refused, since the last
        // sample is 999.
        if (event.sample >= plan.totalSamples) {
            throw HostError("the event " + event.label + " at sample " +
                            std::to_string(event.sample) + " lies past the end of the run (" +
                            std::to_string(plan.totalSamples) + " samples)");
        }
    }
    return plan;
}

} // namespace mphost

/*
 * Sets up one module instance the way a host would and drives it block by block for the checks.
 * The constructor loads the library, creates the instance against the recording host, gives each
 * described audio pin a guarded buffer and activates the instance. process and processStill refill
 * the inputs. processFilled then runs one block through the host and verifies that the module
 * touched no output guard and left every input as it was. EventList collects a block's timed
 * events in a vector and links them into the chain the host passes on; plainEvent, valueEvent and
 * initialUpdateEvent build its records.
 */
#include "session/Session.h"

#include "MpResult.h"
#include "session/CheckSupport.h"

#include <cstring>

namespace mpvalidate {

EventList& EventList::add(const MpTimedEvent& event) {
    events.push_back(event);
    return *this;
}

// Each call relinks every record, so first() can be called again after more adds. An add after the
// chain was handed out can move the records and leave the old links pointing into freed storage.
const MpTimedEvent* EventList::first() {
    for (size_t i = 0; i < events.size(); ++i) {
        events[i].next = i + 1 < events.size() ? &events[i + 1] : nullptr;
    }
    return events.empty() ? nullptr : events.data();
}

MpTimedEvent plainEvent(int32_t offset, int32_t kind, int32_t pinId) {
    // Value-initialised, so the fields not set here, including next and the inline bytes, start
    // zeroed.
    MpTimedEvent event{};
    event.sampleOffset = offset;
    event.kind = kind;
    event.pinId = pinId;
    return event;
}

MpTimedEvent valueEvent(int32_t offset, int32_t pinId, float value) {
    MpTimedEvent event = plainEvent(offset, evPinValue, pinId);
    event.byteCount = sizeof value;
    // The float's four bytes are copied into the inline payload, and byteCount records their size.
    std::memcpy(event.inlineBytes, &value, sizeof value);
    return event;
}

MpTimedEvent initialUpdateEvent(int32_t offset) {
    return plainEvent(offset, evInitialUpdate, 0);
}

std::vector<int32_t> valueInputs(const ModuleDescription& module) {
    std::vector<int32_t> ids;
    for (const PinDescription& pin : module.pins) {
        // Every pin that is neither an output nor audio counts as an input control pin.
        if (!pin.isOutput() && !pin.isAudio()) {
            ids.push_back(pin.id);
        }
    }
    return ids;
}

Session::Session(const CheckContext& context, const ModuleDescription& module, int32_t blockSize,
                 bool buffersRequired, InputPlacement placement)
    : module(module), blockSize(blockSize),
      host(blockSize, mphost::RecordingHost::defaultCapacity, MpDriver::Sleep::callEveryBlock),
      seed(context.seed) {
    // Set before the instance is created, so the rate is already in place for anything the module
    // asks the host during creation.
    host.sampleRate = context.sampleRate;
    LoadedLibrary loaded = loadLibrary(context);
    // Held as a member that outlives the instance: the destructor body releases the instance
    // before the members, the library among them, are destroyed.
    library = std::move(loaded.library);
    factory = loaded.factory;
    plugin = createInstance(factory, module, host);
    host.attach(plugin);
    // Pointers are gathered first and then assigned in ascending pin id order, because std::map
    // iterates by key.
    std::map<int32_t, std::pair<float*, bool>> toAssign; // by pin id: buffer, output
    for (const PinDescription& pin : module.pins) {
        if (pin.isAudio() && pin.isOutput()) {
            toAssign[pin.id] = {
                buffers.emplace(pin.id, GuardedBuffer(blockSize)).first->second.data(), true};
        } else if (pin.isAudio()) {
            GuardedInput& input =
                inputs.try_emplace(pin.id, pin.id, blockSize, placement).first->second;
            // Filled with block 0's signal before assignment; the first process call writes this
            // same signal again, since blocksProcessed is still 0 then.
            input.fill(seed, 0);
            toAssign[pin.id] = {input.data(), false};
        }
    }
    for (auto& [id, buffer] : toAssign) {
        const auto [samples, output] = buffer;
        const int32_t assigned =
            output ? host.connectOutput(id, samples) : host.connectInput(id, samples);
        // A refusal fails the check only when buffersRequired is set; otherwise the pin is noted
        // and its buffer removed below.
        require(assigned == mpOk || !buffersRequired, "assignBuffer(" + std::to_string(id) +
                                                          ") returned " + std::to_string(assigned) +
                                                          " for a described audio pin");
        if (assigned != mpOk) {
            refusedPins.push_back(id);
        }
    }
    // A refused pin loses its guarded buffer, so the later guard and input checks cover only the
    // pins the module accepted.
    for (int32_t id : refusedPins) {
        buffers.erase(id);
        inputs.erase(id);
    }
    for (const PinDescription& pin : module.pins) {
        // Filled in description order from the buffers that survived refusals. The pointers stay
        // valid because std::map never moves its nodes when other keys are inserted or erased.
        if (pin.isAudio() && pin.isOutput() && buffers.count(pin.id) == 1) {
            outputs.emplace_back(pin.id, &buffers.at(pin.id));
        }
    }
    // Called only after every buffer has been assigned; a result other than mpOk throws a
    // CheckFailure.
    const int32_t activated = plugin->activate();
    require(activated == mpOk, "activate returned " + std::to_string(activated));
}

Session::~Session() {
    if (plugin != nullptr) {
        release();
    }
}

int32_t Session::release() {
    // plugin is cleared before Release so the destructor does not release the instance a second
    // time. The host is detached so it keeps no pointer to the released instance.
    gmpi::IMpPlugin* instance = plugin;
    plugin = nullptr;
    host.attach(nullptr);
    return instance->Release();
}

void Session::process(int32_t frames, EventList& events, const std::string& what) {
    for (auto& [id, input] : inputs) {
        input.fill(seed, blocksProcessed);
    }
    processFilled(frames, events, what);
}

void Session::processStill(int32_t frames, float value, EventList& events,
                           const std::string& what) {
    for (auto& [id, input] : inputs) {
        input.fillConstant(value);
    }
    processFilled(frames, events, what);
}

void Session::processFilled(int32_t frames, EventList& events, const std::string& what) {
    // Counted before the block runs, so the next process call fills its inputs from the following
    // block's signal.
    ++blocksProcessed;
    // The list goes to the module as the check built it, probes included.
    host.processList(frames, events.first());
    for (auto& [id, buffer] : buffers) {
        // The guards are reset before throwing, so a later block on this session is checked only
        // for its own writes.
        if (auto damage = buffer.guardDamage()) {
            buffer.resetGuards();
            throw CheckFailure(what + ": wrote " + *damage + " of pin " + std::to_string(id) +
                               "'s buffer, outside the block of " + std::to_string(frames));
        }
    }
    for (const auto& [id, input] : inputs) {
        const int32_t changed = input.firstChanged();
        // A negative value means every sample is intact; otherwise it is the index of the first
        // sample the module altered.
        require(changed < 0, what + ": wrote sample " + std::to_string(changed) + " of input pin " +
                                 std::to_string(id) +
                                 "'s buffer; a module must leave its inputs as the host "
                                 "handed them, since other modules may read the same buffer");
    }
}

void Session::process(int32_t frames, const std::string& what) {
    EventList none;
    process(frames, none, what);
}

void Session::markAllUnwritten() {
    for (auto& [id, buffer] : buffers) {
        // Covers the whole buffer, from 0 to size(), not only the frames of the last block.
        buffer.markUnwritten(0, buffer.size());
    }
}

EventList Session::startEvents(float value) const {
    EventList events;
    // The initial update comes first. One value event per input control pin follows it, all at
    // offset 0 and all carrying the same value.
    events.add(initialUpdateEvent(0));
    for (int32_t pin : valueInputs(module)) {
        events.add(valueEvent(0, pin, value));
    }
    return events;
}

} // namespace mpvalidate

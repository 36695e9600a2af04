// A small module for framework tests: one float control input (pin 0) and one
// audio output (pin 1) whose every step, and every host call, lands in one trace.
#pragma once

#include "MpBase.h"
#include "MpBaseInspector.h"
#include "MpPin.h"
#include "RecordingHost.h"

#include <cstring>
#include <string>
#include <vector>

namespace fwtest {

using Trace = std::vector<std::string>;

// Each overload builds one trace entry as the name followed by its arguments, comma-separated with
// no spaces. For example, call("render", 0, 4) gives "render(0,4)". Tests compare whole traces as
// strings, so this exact spelling is what they must expect.
inline std::string call(const char* name, int32_t a) {
    return std::string(name) + "(" + std::to_string(a) + ")";
}
inline std::string call(const char* name, int32_t a, int32_t b) {
    return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}
inline std::string call(const char* name, int32_t a, int32_t b, int32_t c) {
    return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + "," +
           std::to_string(c) + ")";
}

// Logs each of the three host calls into the shared trace, then forwards it to RecordingHost so
// the base still records and answers it. The trace is held by reference, so it must outlive the
// host.
class TraceHost : public mphost::RecordingHost {
public:
    explicit TraceHost(Trace& trace, int32_t blockSize = 64)
        : RecordingHost(blockSize), trace(trace) {}
    int32_t MP_STDCALL postPinValue(int32_t pos, int32_t pin, int32_t size,
                                    const void* data) override {
        trace.push_back(call("postPinValue", pos, pin, size));
        return RecordingHost::postPinValue(pos, pin, size, data);
    }
    int32_t MP_STDCALL postPinStreaming(int32_t pos, int32_t pin, int32_t flag) override {
        trace.push_back(call("postPinStreaming", pos, pin, flag));
        return RecordingHost::postPinStreaming(pos, pin, flag);
    }
    int32_t MP_STDCALL requestSleep() override {
        trace.push_back("requestSleep");
        return RecordingHost::requestSleep();
    }
    Trace& trace;
};

// Wraps any pin type so that each event step and the initial update are logged before the wrapped
// pin handles them. The log entry goes in first, so it appears ahead of anything the pin's own
// handling adds to the trace. pinId is reached through this-> because it is a member of a
// dependent base.
template <class Pin> class TracePin : public Pin {
public:
    explicit TracePin(Trace& trace) : trace(trace) {}
    void beforeEvent(const MpTimedEvent* e) override {
        trace.push_back(call("before", this->pinId));
        Pin::beforeEvent(e);
    }
    void dispatchEvent(const MpTimedEvent* e) override {
        trace.push_back(call("dispatch", this->pinId));
        Pin::dispatchEvent(e);
    }
    void afterEvent(const MpTimedEvent* e) override {
        trace.push_back(call("after", this->pinId));
        Pin::afterEvent(e);
    }
    void sendInitialUpdate() override {
        trace.push_back(call("initial", this->pinId));
        Pin::sendInitialUpdate();
    }
    Trace& trace;
};

using InputPin = TracePin<MpControlPin<float, mpInput, mpFloatControlData>>;
using OutputPin = TracePin<MpAudioPin<mpOutput>>;

class TraceModule : public MpBase {
public:
    // The pins are registered with ids 0 and 1, which are the ids the tests use to address them.
    // Members are built in declaration order, so trace is bound before input and output are
    // constructed.
    TraceModule(gmpi::IMpUnknown* hostObject, Trace& trace)
        : MpBase(hostObject), trace(trace), input(trace), output(trace) {
        input.registerPin(0, this, nullptr);
        output.registerPin(1, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        // Only render is installed here, so any block that is processed before another routine is
        // set shows up as render entries.
        setBlockRoutine(&TraceModule::render);
        return 0;
    }
    // The entry is logged first, so it precedes any postPinStreaming entry that stopping the
    // output adds. With the flag left at its default of true, an update on the input stops the
    // output's streaming.
    void pinsUpdated() override {
        trace.push_back("pinsUpdated");
        if (stopStreamingOnUpdate && input.updated) {
            output.setStreaming(false);
        }
    }
    void render(int32_t offset, int32_t count) {
        trace.push_back(call("render", offset, count));
        // The sum of frame counts across all render calls; otherRender leaves it unchanged.
        rendered += count;
    }
    void otherRender(int32_t offset, int32_t count) {
        // The entry name "other" shows in a trace which of the two routines handled a block.
        trace.push_back(call("other", offset, count));
    }

    // Read access to the base's bookkeeping for the tests.
    int32_t count() const { return MpBaseInspector::refCount(*this); }
    int32_t position() const { return MpBaseInspector::blockPosition(*this); }
    int32_t countdown() const { return MpBaseInspector::sleepCountdown(*this); }
    int32_t streaming() const { return MpBaseInspector::streamingOutputs(*this); }
    bool activeIsPreSleep() const { return MpBaseInspector::activeIsPreSleep(*this); }
    std::size_t pinCount() const { return MpBaseInspector::pins(*this).size(); }
    // find is used rather than indexing, so asking for an unknown id returns nullptr and adds no
    // entry to the base's map.
    MpPinBase* pinAt(int32_t id) const {
        const auto& pins = MpBaseInspector::pins(*this);
        auto found = pins.find(id);
        return found == pins.end() ? nullptr : found->second;
    }

    Trace& trace;
    InputPin input;
    OutputPin output;
    bool stopStreamingOnUpdate = true;
    int64_t rendered = 0;
};

// Builds an event list from a vector of records, chaining them in order.
struct EventList {
    std::vector<MpTimedEvent> events;

    // The payload is always a 4-byte float copied into inlineBytes. Each call returns the list
    // itself so calls can be chained, as in add(0, k).add(3, k, 0, 1.0f).
    EventList& add(int32_t offset, int32_t kind, int32_t pinId = 0, float value = 0.0f) {
        MpTimedEvent e{};
        e.sampleOffset = offset;
        e.kind = kind;
        e.pinId = pinId;
        e.byteCount = sizeof(float);
        static_assert(sizeof(float) <= sizeof(e.inlineBytes));
        std::memcpy(e.inlineBytes, &value, sizeof(float));
        events.push_back(e);
        return *this;
    }
    const MpTimedEvent* head() {
        // The next pointers are linked here rather than in add, because push_back can reallocate
        // the vector and leave earlier pointers dangling. Call head only after the last add. With
        // two events, events[0].next is &events[1] and events[1].next is nullptr.
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            events[i].next = &events[i + 1];
        }
        if (!events.empty()) {
            events.back().next = nullptr;
        }
        // An empty list gives nullptr, which means no events.
        return events.empty() ? nullptr : events.data();
    }
};

} // namespace fwtest

// Pins: payload handling, registration, buffers and initial updates.
#include "MpResult.h"
#include "RecordedCalls.h"
#include "TraceModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using namespace fwtest;

// Each test gets a module already holding one reference, which TearDown drops. trace must be
// declared before host, because members are built in declaration order and host is built from
// trace.
class Pins : public ::testing::Test {
protected:
    void SetUp() override {
        module = new TraceModule(&host, trace);
        module->AddRef();
    }
    void TearDown() override { module->Release(); }

    // Clearing next makes the single event a one-element list, and every delivery runs a 64-sample
    // block.
    void deliver(MpTimedEvent& e) {
        e.next = nullptr;
        module->processBlock(64, &e);
    }

    Trace trace;
    TraceHost host{trace};
    TraceModule* module = nullptr;
};

// The {} zeroes every field, so the event sits at offset 0 with zeroed inline bytes unless the
// caller fills them.
MpTimedEvent valueEvent(int32_t byteCount, const void* extra = nullptr) {
    MpTimedEvent e{};
    e.kind = evPinValue;
    e.pinId = 0;
    e.byteCount = byteCount;
    e.extraData = extra;
    return e;
}

// When extraData is set, it is read and the inline bytes are ignored; once it is null, the same
// record's inline bytes are used.
TEST_F(Pins, PayloadComesFromExtraDataOrInlineBytes) {
    const float outside = 2.5f;
    MpTimedEvent e = valueEvent(4, &outside);
    const float inlineValue = 7.0f;
    std::memcpy(e.inlineBytes, &inlineValue, 4);
    deliver(e);
    EXPECT_EQ(module->input.value, 2.5f);

    e.extraData = nullptr;
    deliver(e);
    EXPECT_EQ(module->input.value, 7.0f);
}

// Each row first resets the value to 1.0 with an exact 4-byte delivery. It then delivers a record
// whose byte count is too large, too small or negative. The value may change only in the bytes the
// count allows, up to the float's 4. pinsUpdated still runs once, and the updated flag is cleared
// afterwards.
TEST_F(Pins, PayloadSizesNeverOverrun) {
    const float start = 1.0f;
    struct Row {
        const char* name;
        int32_t byteCount;
        bool external;
        float expected;
    };
    // Payload bytes: the float 3.0 followed by 0xAB filler.
    std::array<unsigned char, 64> payload;
    payload.fill(0xAB);
    const float three = 3.0f;
    std::memcpy(payload.data(), &three, 4);
    // The expected result of a two-byte payload is built by the same two-byte copy onto 1.0, so
    // the row needs no hand-written bit pattern.
    float twoBytes = start;
    std::memcpy(&twoBytes, payload.data(), 2);

    const Row rows[] = {
        {"exact, external", 4, true, 3.0f},
        {"oversized external payload: leading bytes only", 64, true, 3.0f},
        {"oversized inline payload: never read past the record", 1000, false, 3.0f},
        {"two bytes replace the leading two", 2, true, twoBytes},
        {"zero bytes leave the value", 0, true, start},
        {"negative count copies nothing", -4, true, start},
        {"negative inline count copies nothing", -1000, false, start},
    };
    for (const Row& row : rows) {
        MpTimedEvent reset = valueEvent(4, &start);
        deliver(reset);
        // A copy on the heap, exactly one record long, so a read past it is caught.
        auto heapEvent = std::make_unique<MpTimedEvent>(valueEvent(row.byteCount));
        std::memcpy(heapEvent->inlineBytes, payload.data(), 8);
        heapEvent->extraData = row.external ? payload.data() : nullptr;
        trace.clear();
        deliver(*heapEvent);
        // Compared bytewise, so the partly overwritten float from the two-byte row must match bit
        // for bit.
        EXPECT_EQ(std::memcmp(&module->input.value, &row.expected, 4), 0) << row.name;
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "pinsUpdated"), 1) << row.name;
        EXPECT_FALSE(module->input.updated) << row.name;
    }
}

// Two values for pin 0 at offset 5 form one group. The later value, 2.0, is kept, and pinsUpdated
// runs once while updated is true. The flag is cleared only after the group.
TEST_F(Pins, LaterValueOfAGroupWinsAndUpdatedSpansTheGroup) {
    struct Watcher : TraceModule {
        using TraceModule::TraceModule;
        void pinsUpdated() override { seen.push_back(input.updated); }
        std::vector<bool> seen;
    };
    Trace local;
    TraceHost localHost(local);
    auto* watcher = new Watcher(&localHost, local);
    watcher->AddRef();
    EventList list;
    list.add(5, evPinValue, 0, 1.0f).add(5, evPinValue, 0, 2.0f);
    watcher->processBlock(64, list.head());
    EXPECT_EQ(watcher->input.value, 2.0f);
    EXPECT_EQ(watcher->seen, std::vector<bool>{true});
    EXPECT_FALSE(watcher->input.updated);
    watcher->Release();
}

// Stream-status and pin-message events for either pin leave the input's value alone and do not
// make the output stream.
TEST_F(Pins, OtherKindsChangeNoPin) {
    module->input.value = 4.0f;
    for (int32_t kind : {evStreamStatusA, evStreamStatusB, evPinMessage}) {
        for (int32_t pin : {0, 1}) {
            EventList list;
            list.add(0, kind, pin, 9.0f);
            module->processBlock(64, list.head());
        }
    }
    EXPECT_EQ(module->input.value, 4.0f);
    EXPECT_FALSE(module->output.isStreaming());
}

// A second pin registered under id 1 takes the id and the owner, but the module's table keeps the
// first pin. That first pin alone gets the buffer and the initial update, and events and initial
// updates never reach the second one.
TEST_F(Pins, RegistrationKeepsTheFirstPinAndDefaultHandlers) {
    EXPECT_EQ(module->pinCount(), 2u);
    EXPECT_EQ(module->pinAt(0), &module->input);
    EXPECT_EQ(module->pinAt(1), &module->output);

    // Exposes the protected owner so the test can see that registration set it.
    struct Intruder : OutputPin {
        using OutputPin::OutputPin;
        MpBase* ownerOf() const { return owner; }
    };
    Trace intruderTrace;
    Intruder intruder(intruderTrace);
    intruder.registerPin(1, module, nullptr);
    EXPECT_EQ(intruder.pinId, 1);
    EXPECT_EQ(intruder.ownerOf(), module);
    EXPECT_EQ(module->pinAt(1), &module->output) << "the first pin under an id stays";
    EXPECT_EQ(module->pinCount(), 2u);

    float samples[4] = {};
    EXPECT_EQ(module->assignBuffer(1, samples), mpOk);
    EXPECT_EQ(module->output.buffer, samples);
    EXPECT_EQ(intruder.buffer, nullptr);

    EventList list;
    list.add(0, evInitialUpdate).add(0, evStreamStatusA, 1).add(0, evPinMessage, 1);
    module->processBlock(64, list.head());
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "initial(1)"), 1);
    EXPECT_EQ(intruderTrace, Trace{}) << "no events and no initial update for the second pin";
}

// Pin 0 is a control pin, so assigning it a buffer succeeds without effect. A null buffer clears
// pin 1's buffer. Unknown ids fail, and the pin count shows that the lookup added no entry.
TEST_F(Pins, AssignBuffer) {
    float samples[4] = {};
    EXPECT_EQ(module->output.buffer, nullptr) << "no buffer until one is assigned";
    EXPECT_EQ(module->assignBuffer(0, samples), mpOk) << "a control pin ignores its buffer";
    EXPECT_EQ(module->assignBuffer(1, samples), mpOk);
    EXPECT_EQ(module->output.buffer, samples);
    EXPECT_EQ(module->assignBuffer(1, nullptr), mpOk);
    EXPECT_EQ(module->output.buffer, nullptr);
    for (int32_t id : {2, -1, 1000}) {
        EXPECT_EQ(module->assignBuffer(id, samples), mpFailed) << id;
    }
    EXPECT_EQ(module->pinCount(), 2u) << "a failed assignment leaves no entry behind";
}

// Two initial updates at offset 3 each post a streaming call for pin 1, but the module's streaming
// count goes to 1, not 2.
TEST_F(Pins, StreamingAnnouncedOnEveryCallCountedOnce) {
    EventList list;
    list.add(3, evInitialUpdate).add(3, evInitialUpdate);
    module->processBlock(64, list.head());
    EXPECT_EQ(module->streaming(), 1);
    const std::vector<MpHostCall> expected = {streamingCall(3, 1, 1), streamingCall(3, 1, 1)};
    EXPECT_EQ(host.calls(), expected);
}

// A module with a float control output and an audio output, the audio one
// registered first under the higher id, for the initial updates.
class ControlOut : public MpBase {
public:
    // The audio pin is registered before the float output although its id, 7, is higher than 5.
    // The test below can therefore tell id order from registration order.
    explicit ControlOut(gmpi::IMpUnknown* h) : MpBase(h) {
        in.registerPin(2, this, nullptr);
        audio.registerPin(7, this, nullptr);
        out.registerPin(5, this, nullptr);
    }
    MpControlPin<float, mpInput, mpFloatControlData> in;
    MpAudioPin<mpOutput> audio;
    MpControlPin<float, mpOutput, mpFloatControlData> out;
};

// With the host answering either mpOk or mpFailed, the initial update at offset 9 posts pin 5's
// value first and pin 7's streaming second. The host's answer changes neither the kept value nor
// the flags. The datatype and direction codes are checked as the exact numbers shown.
TEST(ControlPin, InitialUpdatesPostInPinIdOrderWhateverTheHostAnswers) {
    const float value = 0.75f;
    const MpHostCall posted = valueCall(9, 5, value);
    const std::vector<MpHostCall> expected = {posted, streamingCall(9, 7, 1)};
    for (int32_t result : {mpOk, mpFailed}) {
        mphost::RecordingHost host;
        host.serviceResult = result;
        auto* module = new ControlOut(&host);
        module->AddRef();
        module->out.value = value;
        EventList list;
        list.add(9, evInitialUpdate);
        module->processBlock(16, list.head());
        EXPECT_EQ(host.calls(), expected) << "host result " << result;
        EXPECT_EQ(module->out.value, value) << "host result " << result;
        EXPECT_FALSE(module->out.updated) << "host result " << result;
        EXPECT_TRUE(module->audio.isStreaming()) << "host result " << result;
        EXPECT_EQ(module->in.datatypeCode(), 6);
        EXPECT_EQ(module->out.directionCode(), 1);
        EXPECT_EQ(module->Release(), 0);
    }
}

} // namespace

namespace {

// Pins whose default handler is a routine of the module, to see who gets it.
class HandlerModule;
// Declared here and defined after HandlerModule is complete, because a pointer to
// HandlerModule::onDefault cannot be formed before the class is defined.
EventHandler handlerOf();

template <class Pin> class DefaultingPin : public Pin {
public:
    // Every pin of this wrapper names the module's onDefault as its default handler, which lets
    // the test see which pins fall back to it.
    EventHandler defaultHandler() const override { return handlerOf(); }
};

class HandlerModule : public MpBase {
public:
    explicit HandlerModule(gmpi::IMpUnknown* h) : MpBase(h) {
        in.registerPin(0, this, nullptr);
        out.registerPin(1, this, nullptr);
        // Pins 0 and 1 are registered with a null handler, so only they may fall back to the
        // default; pin 2 gets onExplicit.
        explicitIn.registerPin(2, this, static_cast<EventHandler>(&HandlerModule::onExplicit));
    }
    void onDefault(const MpTimedEvent* e) { seen.push_back(call("default", e->pinId, e->kind)); }
    void onExplicit(const MpTimedEvent* e) { seen.push_back(call("explicit", e->pinId, e->kind)); }

    DefaultingPin<MpControlPin<float, mpInput, mpFloatControlData>> in;
    DefaultingPin<MpAudioPin<mpOutput>> out;
    DefaultingPin<MpControlPin<float, mpInput, mpFloatControlData>> explicitIn;
    Trace seen;
};

EventHandler handlerOf() {
    return static_cast<EventHandler>(&HandlerModule::onDefault);
}

// The output pin 1 gets no handler call. Events on the input pin 0 go to the default handler,
// those on pin 2 to its explicit one, and they run in list order.
TEST(PinHandlers, DefaultHandlerOnlyForInputsWithoutOne) {
    mphost::RecordingHost host;
    auto* module = new HandlerModule(&host);
    module->AddRef();
    EventList list;
    list.add(0, evPinMessage, 0).add(0, evPinMessage, 1).add(0, evPinValue, 2);
    list.add(0, evStreamStatusA, 0).add(0, evStreamStatusB, 2);
    module->processBlock(8, list.head());
    EXPECT_EQ(module->seen,
              (Trace{"default(0,103)", "explicit(2,100)", "default(0,101)", "explicit(2,102)"}));
    module->Release();
}

} // namespace

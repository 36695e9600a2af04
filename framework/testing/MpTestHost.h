// A host for a module's unit tests: plain C++, no test framework needed.
//
//   MpTestHost host(64);                    // the block size
//   host.create(u"My Gain");                // through the program's MP_GetFactory
//   host.audioInput(0, {0.5f, 0.5f});        // samples from the run's start
//   host.audioOutput(2);
//   host.activate();
//   host.initialUpdate();                   // at sample 0
//   host.setValue(1, 2.0f, 100);            // pin 1 = 2 from sample 100 on
//   host.setStreaming(0, true, 200);        // input 0 says it moves at 200
//   host.runBlocks(4);
//   host.output(2)[150];                    // every sample the output had
//   host.calls();                           // every call the module made
//
// The module reads the driver's sampleRate (48000 unless the test sets
// host.sampleRate before activate), and each audio input gets the stream
// status of its samples (MpTimedEvent.h): from the first block on, wherever
// the signal the test gave starts or stops moving, and wherever the test asks
// for one (setStreaming).
//
// Times are sample positions counted from the start of the run; the host
// splits them into blocks and offsets. It calls processBlock for every block,
// asleep or not (a host may skip a sleeping module's blocks; this one does
// not, so a test sees what the module would render).
//
// The host object and the block loop are the framework's driver (MpDriver.h),
// with its counters (references, pinValues, sleepRequests, …) and settings,
// and the call record is the framework's recorder (MpCallRecorder.h: calls(),
// clearCalls(), keepCalls, callCount), each call stamped with its block and
// sample; this class adds the run's timeline and its own buffers. Recording
// allocates nothing while the module runs: the call table is sized at
// construction (calls past its end are counted, not kept). A benchmark can
// drive module() itself and turn keepCalls off, leaving plain counters.
// Methods throw std::runtime_error, with a message, when the module refuses
// something or a test asks for what cannot be done. Not thread-safe.
#pragma once

#include "IMpFactory.h"
#include "IMpPlugin.h"
#include "MpCallRecorder.h"
#include "MpDriver.h"
#include "MpEntry.h"
#include "MpHostCall.h"
#include "MpPayload.h"
#include "MpTimedEvent.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

class MpTestHost : public MpDriver, public MpCallRecorder {
public:
    static constexpr std::size_t defaultCallCapacity = 4096;

    // blockSize: the samples of a full block, what queryBlockSize answers; at
    // least 1. Allocates the call table for callCapacity calls.
    explicit MpTestHost(int32_t blockSize = 64, std::size_t callCapacity = defaultCallCapacity);
    MpTestHost(const MpTestHost&) = delete;
    MpTestHost& operator=(const MpTestHost&) = delete;
    // Releases the module, if one was created.
    virtual ~MpTestHost();

    // Creates the module with this id (instance kind 0) through the
    // MP_GetFactory linked into the test program, or through factory (for a
    // library loaded at run time). The host keeps the one reference and
    // releases it on destruction. Throws when the factory refuses or a module
    // exists already.
    void create(const char16_t* moduleId) { create(linkedFactory(), moduleId); }
    void create(gmpi::IMpFactory& factory, const char16_t* moduleId);
    // The module, to call it directly; throws before create.
    gmpi::IMpPlugin& module() const;
    // Gives the host's reference back now and returns what Release returned
    // (0 when that destroyed the module); references then shows whether the
    // module gave its own host reference back. Throws before create.
    int32_t releaseModule();

    // Gives an audio pin a buffer of one block (assignBuffer). An input plays
    // signal from sample 0 of the run on, 0 after its end; an output's
    // samples are kept for output(). Throws when the module refuses the pin.
    void audioInput(int32_t pinId, std::vector<float> signal = {});
    void audioOutput(int32_t pinId);
    // activate; throws unless it returns mpOk.
    void activate();

    // Queue events at a sample of the run, at or after now(): the initial
    // update, and a control input's new value (float and int32_t: 4 bytes,
    // bool: 1 byte, 0 or 1). Events of one sample keep the order given.
    void initialUpdate(int64_t atSample = 0);
    template <class T> void setValue(int32_t pinId, T value, int64_t atSample = 0) {
        static_assert(std::is_same_v<T, float> || std::is_same_v<T, int32_t> ||
                          std::is_same_v<T, bool>,
                      "control values are float, int32_t or bool");
        const MpPayload payload = mpPayloadOf(value);
        sendBytes(pinId, payload.bytes, payload.size, atSample);
    }
    // Any payload of at most 8 bytes, as an evPinValue event.
    void sendBytes(int32_t pinId, const void* data, int32_t size, int64_t atSample);
    // A stream status for an audio input connected with audioInput, at a
    // sample of the run at or after now(): evStreamStatusA with the flag as
    // its payload (4 bytes, 1 moving, 0 holding), whatever the input's
    // samples do there, so a test can wake a module or tell it an input
    // holds without shaping a signal for it. Like any event it wakes a
    // sleeping module. The status the host derives from the samples is still
    // sent; at the same sample it comes first, so the one asked for is what
    // the module sees last, and it keeps that state until the next status of
    // either kind. Throws for a pin that is not a connected audio input.
    void setStreaming(int32_t pinId, bool moving, int64_t atSample = 0);

    // Processes one block of sampleFrames samples (a full block by default)
    // with the queued events due in it; the input buffers get their samples
    // first, the outputs' samples are kept after.
    void processBlock();
    void processBlock(int32_t sampleFrames);
    void runBlocks(int64_t count);
    // Samples processed so far; the next block starts here.
    int64_t now() const { return now_; }
    int64_t blocksProcessed() const { return blocks_; }

    // An audio output's samples over the whole run; throws for a pin that
    // audioOutput did not connect.
    const std::vector<float>& output(int32_t pinId) const;
    // The buffer the module renders into in the current block.
    float* buffer(int32_t pinId);

    // Every call the module made is in calls() (MpCallRecorder), up to the
    // table's capacity, in order. The calls for one pin only:
    std::vector<MpHostCall> valuesPosted(int32_t pinId) const;
    std::vector<MpHostCall> streamingPosted(int32_t pinId) const;
    // The value last posted for a control output, read as T; none if nothing
    // was posted.
    template <class T> std::optional<T> lastValue(int32_t pinId) const;
    // The streaming state last posted for an audio output; none if nothing
    // was posted.
    std::optional<bool> lastStreaming(int32_t pinId) const;

private:
    struct Queued {
        int64_t sample;
        MpTimedEvent event;
    };
    struct AudioPin {
        bool output = false;
        std::vector<float> buffer;
        std::vector<float> signal; // an input's samples, an output's history
    };

    static gmpi::IMpFactory& linkedFactory() {
        void* factory = nullptr;
        if (MP_GetFactory(&factory) != 0 || factory == nullptr) {
            failed("MP_GetFactory gave no factory");
        }
        return *static_cast<gmpi::IMpFactory*>(factory);
    }
    [[noreturn]] static void failed(const char* what);
    void connect(int32_t pinId, bool output, std::vector<float> signal);
    void queue(int64_t sample, const MpTimedEvent& event);
    const MpHostCall* last(MpHostCall::Kind kind, int32_t pinId) const;

    gmpi::IMpPlugin* module_ = nullptr;
    std::map<int32_t, AudioPin> audio_;
    std::vector<Queued> queued_;
    int64_t now_ = 0;
    int64_t blocks_ = 0;
};

template <class T> std::optional<T> MpTestHost::lastValue(int32_t pinId) const {
    const MpHostCall* call = last(MpHostCall::PinValue, pinId);
    if (call == nullptr) {
        return std::nullopt;
    }
    return call->as<T>();
}

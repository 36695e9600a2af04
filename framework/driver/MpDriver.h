// The driver behind every host of ours (the test host, mphost run, validate,
// the LV2 adapter): it is the host object a module is created against
// (IMpModuleHost), and it drives that module block by block over buffers the
// caller owns. It owns:
//   - the host operations, counted, with a pluggable observer of the calls
//     (a recorder for tests and tools, none for a plug-in adapter);
//   - the events of a run, by sample offset, linked into the module's
//     MpTimedEvent lists (values through MpPayload.h, the initial update);
//   - the split of a run into blocks of at most maxBlock samples;
//   - the sleep and wake bookkeeping: after a block in which the module asked
//     to sleep, a block with no event and no input sample that differs (in
//     its bits) from that input's last sample is skipped, and every output
//     holds its last sample; samples a module that streams no output leaves
//     unrendered hold it too (Sleep::skipAndHold). Sleep::callEveryBlock calls
//     processBlock for every block and leaves the buffers as the module left
//     them, so a test sees what the module renders.
//
// Typical use:
//   MpDriver driver(64, MpDriver::Sleep::skipAndHold);
//   factory.createModule(id, 0, &driver, &instance);  // the driver is the host
//   driver.attach(module);
//   driver.connectInput(0, in); driver.connectOutput(1, out);
//   module->activate();
//   driver.addInitialUpdate(0); driver.addValue(0, 0, mpPayloadOf(1.0f));
//   driver.process(64);
//
// Tags: [setup] calls come before or between runs, on the thread that drives
// the module; they may allocate. [run] calls (addEvent, addValue,
// addInitialUpdate, process, the host operations) allocate nothing while the
// events of one run fit the capacity given at construction, take no lock and
// make no system call. Never two calls at once for one driver.
//
// Ownership: the driver does not own the module (attach) or any buffer
// (connect…); both must stay valid until they are replaced or the driver is
// detached. The caller owns the driver and keeps it alive while any module
// holds a reference to it: the reference count is kept but frees nothing.
// An observer is not owned either.
//
// It also offers the sample rate (IMpAudioHost, on the same host object:
// sampleRate below) and sends stream status on every connected audio input,
// by the rule in MpTimedEvent.h, at the sample where the input starts or
// stops moving; such a status wakes a sleeping module like any event.
#pragma once

#include "IMpAudioHost.h"
#include "IMpModuleHost.h"
#include "IMpPlugin.h"
#include "MpHostObserver.h"
#include "MpPayload.h"
#include "MpTimedEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MpDriver : public IMpModuleHost {
public:
    enum class Sleep { callEveryBlock, skipAndHold };

    // blockSize: what queryBlockSize answers and the longest block process
    // hands the module (at least 1). eventCapacity: the events of one run the
    // driver holds without allocating.
    explicit MpDriver(int32_t blockSize, Sleep sleep = Sleep::skipAndHold,
                      std::size_t eventCapacity = 64);
    MpDriver(const MpDriver&) = delete;
    MpDriver& operator=(const MpDriver&) = delete;
    virtual ~MpDriver() = default;

    // [setup] The module to drive, or null to drive none; forgets every
    // connected pin and the sleep state. The caller keeps its reference.
    void attach(gmpi::IMpPlugin* module);
    gmpi::IMpPlugin* module() const { return module_; }
    // [setup, attached; run once the pin is connected] Drives the audio pin
    // with buffer from now on, which holds every sample of a run (process
    // hands the module buffer + the block's offset); returns assignBuffer's
    // result. A refused pin is not driven. Connecting a pin again replaces
    // its buffer and allocates nothing.
    // With scratch (at least maxBlock samples) the module gets scratch
    // instead, for every block: an input is copied there from buffer (or
    // silence when buffer is null) before the block, so the module reads it
    // intact even when buffer shares memory with an output; an output is
    // copied from there to buffer after the block (nowhere when null).
    int32_t connectInput(int32_t pinId, float* buffer, float* scratch = nullptr);
    int32_t connectOutput(int32_t pinId, float* buffer, float* scratch = nullptr);

    // [run] Events for the next process call, offsets counted from the run's
    // first sample; events of one offset keep the order given. An event at
    // the run's very end reaches the last block at its end (offset = its
    // length); one past the end is dropped. A payload at extraData must stay valid
    // until process returns.
    void addEvent(const MpTimedEvent& event);
    void addInitialUpdate(int32_t offset);
    void addValue(int32_t offset, int32_t pinId, const MpPayload& payload);
    bool eventsPending() const { return !events_.empty(); }

    // [run, attached and activated] Runs frames samples from the connected
    // buffers' start, in blocks of at most maxBlock; a later block gets each
    // buffer from its offset. Returns how many blocks the module processed
    // (the rest were skipped while it slept). frames 0 calls the module with
    // an empty block under Sleep::callEveryBlock and does nothing otherwise.
    int64_t process(int32_t frames) {
        if (holdOnly_ && events_.empty() && frames > 0 && frames <= maxBlock_) {
            // The module sleeps, has no audio input and gets no event: the
            // outputs hold, and nothing else is due.
            holdRun(frames);
            return 0;
        }
        return processRun(frames);
    }

    // [run, attached and activated] One block of frames samples (not split)
    // with the caller's own event list, handed over in its order, for a
    // validator that probes a module with lists outside the host's promise
    // (offsets out of order or past the block). Sleep and stream status apply
    // as in process: a status goes in before the first event of the list at
    // its offset or later (for such a block the list is copied, and the copy
    // may allocate once it outgrows the capacity).
    // Returns 1 when the module processed the block, else 0.
    int64_t processList(int32_t frames, const MpTimedEvent* events);

    // Whether the module asked to sleep in the last block it processed.
    bool asleep() const { return asleep_; }
    int32_t maxBlock() const { return maxBlock_; }

    // IMpModuleHost, for the module [inside the module's calls].
    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override;
    int32_t MP_STDCALL AddRef() override;
    int32_t MP_STDCALL Release() override;
    int32_t MP_STDCALL postPinValue(int32_t blockPosition, int32_t pinId, int32_t size,
                                    const void* data) override;
    int32_t MP_STDCALL postPinStreaming(int32_t blockPosition, int32_t pinId,
                                        int32_t isStreaming) override;
    int32_t MP_STDCALL requestSleep() override;
    int32_t MP_STDCALL reservedSlot6() override;
    int32_t MP_STDCALL queryBlockSize(int32_t* out) override;

    // What IMpAudioHost::querySampleRate answers: the samples per second of
    // the caller's buffers. Set before the module is activated and keep it
    // while the module lives; a finite value above 0.
    double sampleRate = 48000.0;
    // When false, QueryInterface refuses IMpAudioHost (a host like the
    // modular host's own), and the module reads a rate of 0.
    bool offerSampleRate = true;
    // When false, no stream status is sent and a list reaches the module as
    // built (a test of the block split, or of the sleep rule alone).
    bool sendStreamStatus = true;

    // What queryBlockSize answers; set before a run. With answerBlockLength
    // it answers the length of the block being processed instead (a plug-in
    // host's runs vary in length).
    int32_t blockSize;
    bool answerBlockLength = false;
    // Sees every host operation; null: none.
    MpHostObserver* observer = nullptr;
    // When false, QueryInterface refuses IMpModuleHost (and still counts it).
    bool offerServices = true;
    // Returned by every host operation but the identity ones.
    int32_t serviceResult = 0;

    // 1 for the owner's reference, plus those handed out and not given back.
    int32_t references = 1;
    int64_t addRefCalls = 0;
    int64_t releaseCalls = 0;
    int64_t servicesQueries = 0; // QueryInterface calls for IMpModuleHost
    int64_t rateQueries = 0;     // querySampleRate calls
    int64_t rateReleases = 0;    // Release calls through IMpAudioHost
    int64_t statusEvents = 0;    // stream status events sent
    int64_t pinValues = 0;
    int64_t pinStreamings = 0;
    int64_t sleepRequests = 0;
    int64_t blockSizeQueries = 0;

private:
    struct Port {
        int32_t pinId = -1;
        float* buffer = nullptr;   // the caller's, from the run's first sample
        float* scratch = nullptr;  // what the module gets instead, or null
        float* assigned = nullptr; // what the module holds
        float held = 0.0f;         // outputs: the last sample
        bool streaming = false;    // outputs: as the module last said
        bool moving = false;       // inputs: as the module was last told
        bool started = false;      // inputs: the first status was sent
        uint32_t last = 0;         // inputs: the bits of the last sample seen
    };

    // IMpAudioHost on the driver's behalf; its references are the driver's.
    class AudioHost final : public IMpAudioHost {
    public:
        explicit AudioHost(MpDriver& driver) : driver_(driver) {}
        int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override;
        int32_t MP_STDCALL AddRef() override { return ++driver_.references; }
        int32_t MP_STDCALL Release() override {
            ++driver_.rateReleases;
            return --driver_.references;
        }
        int32_t MP_STDCALL querySampleRate(double* rate) override;

    private:
        MpDriver& driver_;
    };

    int32_t connect(std::vector<Port>& ports, int32_t pinId, float* buffer, float* scratch);
    // Hands the module buffer for the port's pin unless it holds it already.
    void assign(Port& port, float* buffer);
    void reassign(Port& port, float* buffer);
    void stageInputs(int32_t offset, int32_t length);
    void copyOutScratch(int32_t offset, int32_t length);
    // Hands the module the buffers of the block at offset, processes it and
    // copies scratch outputs out; false when the block was skipped.
    bool runStaged(int32_t offset, int32_t length, const MpTimedEvent* events);
    bool runBlock(int32_t length, const MpTimedEvent* events);
    // Finds the block's stream status on every input (into status_) and
    // whether any input sample differs from the one before it.
    bool scanInputs(int32_t length);
    // events with status_ merged in (a copy in merged_), or events when no
    // status is due.
    const MpTimedEvent* withStatus(const MpTimedEvent* events);
    void holdOutputs(int32_t length);
    // A run of one block that nothing wakes the sleeping module for, with no
    // audio input: what runStaged does for it, the outputs held and nothing
    // else.
    void holdRun(int32_t frames);
    // process beyond the hold: the run split into blocks, each processed or
    // skipped.
    int64_t processRun(int32_t frames);

    gmpi::IMpPlugin* module_ = nullptr;
    int32_t maxBlock_;
    Sleep sleep_;
    std::vector<Port> inputs_;
    std::vector<Port> outputs_;
    std::vector<MpTimedEvent> events_;
    std::vector<MpTimedEvent> status_; // this block's stream status, by offset
    std::vector<MpTimedEvent> merged_; // a block's events with its status
    AudioHost audioHost_{*this};
    int32_t streamingOutputs_ = 0;
    bool scratchOutputs_ = false; // some output goes through its scratch
    bool asleep_ = false;
    bool sleepAsked_ = false;
    // asleep_ with no audio input under Sleep::skipAndHold: a run with no
    // event only holds the outputs.
    bool holdOnly_ = false;
};

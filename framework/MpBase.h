// The base of every module instance. It implements IMpPlugin for the host:
// hands the host's buffers to the pins, splits each block at the host's timed
// events, routes the events to the pins and renders the stretches between
// them through the module's block routine; it also carries the sleep rule.
//
// A module derives from MpBase and
//   - declares its pins as members and registers each in its constructor with
//     pin.registerPin(id, this, nullptr), ids as in its description;
//   - installs its block routine in activate with setBlockRoutine;
//   - reacts to new input values in pinsUpdated, or, when its outputs follow
//     from its inputs, computes them in updateOutputs;
//   - is created by a CreationRoutine (mpCreateModule<Module>) registered with
//     an MpLoadTimeRegistration (MpRegistration.h).
//
// Lifetime: an instance starts with a count of 0; createModule takes the
// first reference for the host, and the Release that brings the count to 0
// destroys it. It holds one reference to the host's IMpModuleHost from
// construction to destruction.
// Threads: everything here runs inside the host's calls into the instance,
// which must not overlap; instances share nothing.
//
// The sleep rule: while at least one output pin streams, every stretch goes to
// the module's routine. When the last output stops streaming (an output audio
// pin's setStreaming(false)), the routine renders exactly one more host
// block's worth of samples, from the position of that report on; after that
// the module renders nothing and asks the host to sleep at the end of each
// full block, until an output is reported again. A module whose outputs always
// stream never sleeps.
#pragma once

#include "IMpAudioHost.h"
#include "IMpModuleHost.h"
#include "IMpPlugin.h"
#include "MpBlockRoutine.h"

#include <map>

class MpPinBase;

class MpBase : public gmpi::IMpPlugin {
public:
    // [inside createModule] hostObject: the host's object, as createModule
    // received it; asked once for IMpModuleHost, then once for IMpAudioHost
    // (optional: a refusal is not an error), and not kept. Throws
    // std::runtime_error when the host object is null or hands out no
    // IMpModuleHost, so that createModule fails with mpFailed.
    explicit MpBase(gmpi::IMpUnknown* hostObject);
    MpBase(const MpBase&) = delete;
    MpBase& operator=(const MpBase&) = delete;

    // The host's operations; see IMpUnknown.h and IMpPlugin.h for their
    // contracts. Only activate is the module's to override.
    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) final;
    int32_t MP_STDCALL AddRef() final;
    int32_t MP_STDCALL Release() final;
    // [main thread, before processing] Does nothing and returns mpOk; a
    // module overrides it to call setBlockRoutine.
    int32_t MP_STDCALL activate() override;
    int32_t MP_STDCALL assignBuffer(int32_t pinId, float* buffer) final;
    // For each block: renders up to the first event's offset through the
    // active routine; then for the group of events at that offset runs every
    // addressed pin's before step (a control input stores its value), the
    // dispatch step (the pin's handler; evInitialUpdate makes every output pin
    // announce itself), the module's pinsUpdated when the group changed a pin,
    // and the after step; then renders on to the next group and to the end.
    void MP_STDCALL processBlock(int32_t sampleFrames, const MpTimedEvent* events) final;
    int32_t MP_STDCALL acceptMessage(int32_t a, int32_t b, int32_t c) override;

    // [Release] Gives the host reference back. Pins are members and go with
    // the module; a module's destructor needs no work for them.
    virtual ~MpBase();
    // Not called by the framework; a module may use it for its own messages.
    virtual void pinMessageHook(int32_t pinId, const void* data, int32_t size);
    // [audio thread, inside processBlock] Runs once per event group that held
    // a pin change (kinds 100 to 102), after every pin of the group stored its
    // value and before the values' updated flags are cleared: test
    // pin.updated to see which inputs changed. Also called for a change
    // addressed to a pin id that no pin holds. Must not allocate or block.
    // MpBase's version calls updateOutputs, except in a group whose initial
    // update ran it already; a module that overrides pinsUpdated and uses
    // updateOutputs calls MpBase::pinsUpdated() itself.
    virtual void pinsUpdated();
    // [audio thread, inside processBlock] For evInitialUpdate: first
    // updateOutputs, then every output pin, in ascending id order, tells the
    // host its first state (an audio output: streaming, or what updateOutputs
    // chose; a control output: its value).
    virtual void sendInitialUpdates();
    // [audio thread, inside processBlock] The outputs as a function of the
    // inputs, for a module whose outputs follow its inputs: set every control
    // output with setValue and say setStreaming(false) for an audio output
    // that is constant from here on. Called at each initial update (with the
    // values of its event group already stored) and, through MpBase's
    // pinsUpdated, after each group that changed an input. At the initial
    // update the outputs only take their new state and the initial update
    // then announces it, so the host hears each output once, with its right
    // value, and a module whose outputs are constant settles and sleeps even
    // when the initial update brings no input value. Must not allocate or
    // block. MpBase's version does nothing.
    virtual void updateOutputs();

    // [inside the host's calls, usually activate] Installs the routine that
    // renders the module's samples. routine: a member routine of the module,
    // never null (not checked: a null routine is called at the next stretch
    // and crashes); it is called with (offset, count) for each stretch to render,
    // samples offset .. offset + count - 1 of every buffer, inside the block.
    // It must not allocate or block. While outputs stream the new routine
    // renders from the next stretch on; during the countdown before sleep it
    // renders the rest of the countdown.
    void setBlockRoutine(BlockRoutine routine);
    template <class Module> void setBlockRoutine(void (Module::*routine)(int32_t, int32_t)) {
        setBlockRoutine(static_cast<BlockRoutine>(routine));
    }

    // [any of the host's calls into the instance: the constructor, activate,
    // processBlock and what it calls] The host's sample rate in samples per
    // second, or 0 when the host does not say (a host without IMpAudioHost,
    // or one that answers a rate that is not finite and above 0). Our hosts
    // always say; a module that needs a rate and reads 0 picks its own
    // fallback (commonly 48000) or renders silence. Read it in activate or
    // later: the host keeps it fixed from activate on. Asks the host on
    // every call; allocates nothing.
    double sampleRate() const;

protected:
    // A block routine that renders nothing: what a module renders until it
    // installs its own.
    void idleRoutine(int32_t offset, int32_t count);

private:
    friend class MpPinBase;
    // Test support reads the bookkeeping through this; no module defines it.
    friend struct MpBaseInspector;

    // [inside processBlock] An output pin reports its streaming state;
    // changed tells whether its flag flipped.
    void outputStreamingChanged(bool isStreaming, bool changed);
    // As above, for a report made from inside a block routine at
    // sampleOffset: the one block before sleep counts from there.
    void outputStreamingChangedAt(bool isStreaming, bool changed, int32_t sampleOffset);
    // Renders the rest of the countdown through the chosen routine, then asks
    // the host to sleep at the end of a full block.
    void preSleepRoutine(int32_t offset, int32_t count);
    MpPinBase* findPin(int32_t pinId) const;
    // The part of processBlock for a block with events; kept out of line so
    // that a block without events costs processBlock no stack frame.
    void processWithEvents(int32_t length, const MpTimedEvent* events);
    void handleGroup(const MpTimedEvent* first, const MpTimedEvent* end);
    int32_t hostBlockSize();

    int32_t refCount = 0;
    IMpModuleHost* host = nullptr;
    // The host's audio settings, or null when the host has none; one
    // reference, released by the destructor.
    IMpAudioHost* audioHost = nullptr;
    // The pins by id; owns nothing. Filled by registerPin.
    std::map<int32_t, MpPinBase*> pinsById;
    // The routine processBlock calls for each stretch: chosenRoutine, or
    // preSleepRoutine while no output streams.
    BlockRoutine activeRoutine = &MpBase::preSleepRoutine;
    // The routine the module installed.
    BlockRoutine chosenRoutine = &MpBase::idleRoutine;
    // The sample offset of the event group being handled; host notifications
    // made while handling it are stamped with it.
    int32_t blockPosition = 0;
    // The end (exclusive) of the stretch the routine being called renders.
    int32_t stretchEnd = 0;
    // Samples the chosen routine still renders before the module sleeps.
    int32_t sleepCountdown = 0;
    // Output pins whose streaming flag is set.
    int32_t streamingOutputs = 0;
    // -1: the module may sleep exactly when no output streams. Nothing
    // changes it and no module can; preSleepRoutine and
    // outputStreamingChanged still read it rather than assume -1.
    int32_t sleepPolicy = -1;
    // True while updateOutputs runs for an initial update.
    bool announcing = false;
    // True from an initial update's updateOutputs to the end of its group.
    bool outputsDerived = false;
};

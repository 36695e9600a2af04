// Pins: a module's ends of its connections in the host's patch.
//
//   MpFloatInPin, MpIntInPin, MpBoolInPin       control inputs
//   MpFloatOutPin, MpIntOutPin, MpBoolOutPin    control outputs (setValue)
//   MpAudioInPin, MpAudioOutPin                 audio-rate signals
//
// The aliases name MpControlPin<T, direction, datatype code> and
// MpAudioPin<direction>; the long forms stay valid.
//
// A pin is a plain member of its module and lives exactly as long as it. The
// module's constructor registers each pin once with registerPin, under the id
// the module description gives it. Pin operations run only inside the host's
// calls into the owning module, on the thread of that call; none allocates
// except registerPin.
#pragma once

#include "MpBase.h"
#include "MpBlockRoutine.h"
#include "MpDatatype.h"
#include "MpTimedEvent.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The base of every pin kind. The module base calls the virtual steps; a
// module calls registerPin and the operations of the pin kinds, and may write
// a pin kind of its own on the protected operations below.
class MpPinBase {
public:
    MpPinBase() = default;
    MpPinBase(const MpPinBase&) = delete;
    MpPinBase& operator=(const MpPinBase&) = delete;
    // Does no work: the pin is neither removed from the registry nor reported
    // to the host; the module base discards its registry after the pins.
    virtual ~MpPinBase() = default;

    // [assignBuffer] The host's buffer for the pin; audio pins keep its
    // address, control pins ignore it.
    virtual void bindBuffer(float* buffer) = 0;
    // [processBlock] The three steps of every event of kinds 100 to 103
    // addressed to this pin: all before steps of an event group, then all
    // dispatch steps (which call the handler), then the module's pinsUpdated,
    // then all after steps.
    virtual void beforeEvent(const MpTimedEvent* event);
    virtual void dispatchEvent(const MpTimedEvent* event);
    virtual void afterEvent(const MpTimedEvent* event);
    // The pin's datatype code (MpDatatype) and direction code (MpDirection).
    virtual int32_t datatypeCode() const = 0;
    virtual int32_t directionCode() const = 0;
    // The handler an input pin registered without one gets.
    virtual EventHandler defaultHandler() const = 0;
    // [processBlock, evInitialUpdate] An output pin tells the host its first
    // state at the event's position.
    virtual void sendInitialUpdate() = 0;

    // [module constructor] Enters the pin into module's registry under id.
    // id: the pin's id in the module description, unique within the module.
    // module: the owning module, normally this; not owned. eventHandler: a
    // member routine of the module called with every event of kinds 100 to
    // 103 for this pin (a pointer valid only during the call), or nullptr; an
    // input given nullptr takes defaultHandler(). Call once per pin. When
    // another pin holds the id already, the first one keeps it: this pin
    // carries the id but gets no buffer, event or initial update. Throws
    // std::bad_alloc when the registry cannot grow (createModule then fails
    // cleanly).
    void registerPin(int32_t id, MpBase* module, EventHandler eventHandler);

    // The pin's id; -1 until registered. Read-only for a module.
    int32_t pinId = -1;

protected:
    MpBase* owner = nullptr;
    EventHandler handler = nullptr;

    // The owner's host link and event position, and its streaming
    // bookkeeping, for the pin kinds.
    IMpModuleHost* ownerHost() const { return owner->host; }
    int32_t ownerPosition() const { return owner->blockPosition; }
    void reportStreaming(bool isStreaming, bool changed) {
        owner->outputStreamingChanged(isStreaming, changed);
    }
    void reportStreamingAt(bool isStreaming, bool changed, int32_t sampleOffset) {
        owner->outputStreamingChangedAt(isStreaming, changed, sampleOffset);
    }
    // True while the owner's updateOutputs runs for an initial update: an
    // output then only keeps its new state, which its initial update, right
    // after, tells the host.
    bool ownerAnnouncing() const { return owner->announcing; }
};

// A pin holding one value of plain type T (for the host's float control
// values, float), taken as raw bytes from evPinValue events. The direction
// comes with MpControlPin.
//
// value: the bytes last received, starting at T{} (0 for float and int, false
// for bool). A value event's payload is its byteCount bytes at extraData, or
// at inlineBytes when extraData is null (then at most 8). Fewer bytes than T
// replace only the leading bytes of value; bytes past the width of T are
// dropped, and a negative byteCount stores nothing. A bool takes the first
// byte, any byte but 0 counting as true, so value always holds false or true.
// No other check is made: a float input may receive any bit pattern, NaN and
// infinities included.
// updated: true while the event group that brought a new value is handled,
// that is during the dispatch steps and pinsUpdated; false otherwise.
template <class T, int32_t D> class MpControlPinBase : public MpPinBase {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    void bindBuffer(float*) override {}

    void beforeEvent(const MpTimedEvent* event) override {
        if (event->kind != evPinValue) {
            return;
        }
        int32_t size = std::max(event->byteCount, 0);
        const void* payload = event->extraData;
        if (payload == nullptr) {
            payload = event->inlineBytes;
            size = std::min<int32_t>(size, sizeof(event->inlineBytes));
        }
        storeRaw(size, payload);
        updated = true;
    }

    void afterEvent(const MpTimedEvent* event) override {
        if (event->kind == evPinValue) {
            updated = false;
        }
    }

    int32_t datatypeCode() const override { return D; }
    EventHandler defaultHandler() const override { return nullptr; }

    void sendInitialUpdate() override {
        ownerHost()->postPinValue(ownerPosition(), pinId, rawSize(), rawData());
    }

    // Copies the leading size bytes of data into value; never more than its
    // width. A bool stores whether the first byte is not 0.
    virtual void storeRaw(int32_t size, const void* data) {
        if (size <= 0) {
            return;
        }
        if constexpr (std::is_same_v<T, bool>) {
            value = *static_cast<const unsigned char*>(data) != 0;
        } else {
            std::memcpy(&value, data,
                        std::min<std::size_t>(static_cast<std::size_t>(size), sizeof(T)));
        }
    }
    virtual int32_t rawSize() const { return static_cast<int32_t>(sizeof(T)); }
    virtual const void* rawData() const { return &value; }

    T value{};
    bool updated = false;
};

// A control pin of direction R (mpInput or mpOutput).
//
// An output tells the host its value with setValue. Its initial update posts
// value as it stands (T{} unless the module set it); see MpBase::updateOutputs
// for outputs that follow the inputs.
template <class T, int32_t R, int32_t D> class MpControlPin : public MpControlPinBase<T, D> {
public:
    int32_t directionCode() const override { return R; }

    // [audio thread, inside processBlock, while an event group is handled:
    // pinsUpdated, updateOutputs or an event handler] Stores newValue and
    // posts it to the host at the group's sample position. A value equal to
    // value, byte for byte, is not posted again. Inside updateOutputs for an
    // initial update it is only stored: the initial update that follows posts
    // it, once. A pin that was never registered only stores. Allocates
    // nothing. Returns whether value changed.
    bool setValue(const T& newValue) requires(R == mpOutput) {
        return change(newValue, this->owner == nullptr ? 0 : this->ownerPosition());
    }

    // [audio thread, inside a block routine called with (offset, count)] As
    // above, posted at sampleOffset, which the routine picks within its
    // stretch (offset .. offset + count - 1): the first sample that carries
    // the new value. sampleOffset is passed to the host unchecked.
    bool setValue(const T& newValue, int32_t sampleOffset) requires(R == mpOutput) {
        return change(newValue, sampleOffset);
    }

private:
    bool change(const T& newValue, int32_t position) {
        if (std::memcmp(&newValue, &this->value, sizeof(T)) == 0) {
            return false;
        }
        this->value = newValue;
        if (this->owner != nullptr && !this->ownerAnnouncing()) {
            this->ownerHost()->postPinValue(position, this->pinId, this->rawSize(),
                                            this->rawData());
        }
        return true;
    }
};

// An audio-rate pin: keeps the address of the host's sample buffer; as an
// output it tells the host whether it streams, as an input it follows the
// host's stream status (see MpTimedEvent.h).
//
// buffer: the host's samples for the current block, null until the host
// assigns one; a block routine must not use a null buffer. The host owns it; it is valid until the
// host assigns another. A block routine called with (offset, count) reads and writes samples offset
// .. offset + count - 1 only; an input's samples are read, never written. An output starts not
// streaming; its initial update makes it streaming, unless the module's updateOutputs said
// setStreaming(false) for that initial update (see MpBase::updateOutputs).
template <int32_t R> class MpAudioPin : public MpPinBase {
public:
    void bindBuffer(float* samples) override { buffer = samples; }
    int32_t datatypeCode() const override { return mpAudioData; }
    int32_t directionCode() const override { return R; }
    EventHandler defaultHandler() const override { return nullptr; }
    void sendInitialUpdate() override {
        const bool flag = announcedStreaming;
        announcedStreaming = true;
        setStreaming(flag);
    }

    // An input takes evStreamStatusA and evStreamStatusB: streaming becomes
    // whether any payload byte is not 0 (its byteCount bytes at extraData, or
    // at most 8 at inlineBytes). A status with no payload bytes changes
    // nothing. The module's pinsUpdated runs for the group, and statusChanged
    // is true while it runs. An output ignores status events.
    void beforeEvent(const MpTimedEvent* event) override {
        if constexpr (R == mpInput) {
            if (event->kind != evStreamStatusA && event->kind != evStreamStatusB) {
                return;
            }
            int32_t size = std::max(event->byteCount, 0);
            const auto* bytes = static_cast<const unsigned char*>(event->extraData);
            if (bytes == nullptr) {
                bytes = reinterpret_cast<const unsigned char*>(event->inlineBytes);
                size = std::min<int32_t>(size, sizeof(event->inlineBytes));
            }
            if (size == 0) {
                return;
            }
            streaming = std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; });
            statusChanged = true;
        }
    }
    void afterEvent(const MpTimedEvent* event) override {
        if (event->kind == evStreamStatusA || event->kind == evStreamStatusB) {
            statusChanged = false;
        }
    }

    // [processBlock, while an event group is handled: pinsUpdated,
    // updateOutputs or a handler] For an output: from the group's position
    // on, the output streams (true) or holds its last sample (false). Tells
    // the host on every call, then the module's sleep rule: once no output
    // streams, the module renders one more host block and then sleeps (see
    // MpBase.h). Inside updateOutputs for an initial update it only chooses
    // what that initial update tells the host.
    void setStreaming(bool flag) {
        if (ownerAnnouncing()) {
            announcedStreaming = flag;
            return;
        }
        const bool changed = streaming != flag;
        streaming = flag;
        ownerHost()->postPinStreaming(ownerPosition(), pinId, flag ? 1 : 0);
        reportStreaming(flag, changed);
    }

    // [audio thread, inside a block routine called with (offset, count)] As
    // above, from sampleOffset on, which the routine picks within its stretch
    // (offset .. offset + count): for false, the first sample that holds the
    // last value; for true, the first that moves. The one host block before
    // sleep counts from sampleOffset, so a routine that stops its output
    // mid-stretch sleeps as soon as one called with events would.
    // sampleOffset is passed to the host unchecked.
    void setStreaming(bool flag, int32_t sampleOffset) requires(R == mpOutput) {
        const bool changed = streaming != flag;
        streaming = flag;
        ownerHost()->postPinStreaming(sampleOffset, pinId, flag ? 1 : 0);
        reportStreamingAt(flag, changed, sampleOffset);
    }

    // An output: whether the host was last told it streams. An input:
    // whether the host's last stream status said its samples move; true
    // until a status says otherwise, so a module in a host that sends no
    // status treats its input as moving.
    bool isStreaming() const { return streaming; }

    float* buffer = nullptr;
    // An input: true while the event group that brought a stream status is
    // handled (its dispatch steps and pinsUpdated), false otherwise.
    bool statusChanged = false;

private:
    bool streaming = R == mpInput;
    // What the next initial update tells the host.
    bool announcedStreaming = true;
};

using MpFloatInPin = MpControlPin<float, mpInput, mpFloatControlData>;
using MpFloatOutPin = MpControlPin<float, mpOutput, mpFloatControlData>;
using MpIntInPin = MpControlPin<int32_t, mpInput, mpIntControlData>;
using MpIntOutPin = MpControlPin<int32_t, mpOutput, mpIntControlData>;
using MpBoolInPin = MpControlPin<bool, mpInput, mpBoolControlData>;
using MpBoolOutPin = MpControlPin<bool, mpOutput, mpBoolControlData>;
using MpAudioInPin = MpAudioPin<mpInput>;
using MpAudioOutPin = MpAudioPin<mpOutput>;

static_assert(sizeof(float) == mpFloatPayloadBytes && sizeof(int32_t) == mpIntPayloadBytes &&
              sizeof(bool) == mpBoolPayloadBytes);

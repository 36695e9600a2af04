// A small module library written directly against the host interface, for the
// validator's tests. Its one module kind, "Faulty Hold", copies the float on
// input pin 0 to the audio output pin 1, renders one host block after each new
// value and then asks to sleep. Built once with no FAULT_ macro (a library that
// follows every rule) and once per FAULT_ macro, each of which breaks exactly
// one rule that a host relies on.
#include "IMpAudioHost.h"
#include "IMpFactory.h"
#include "IMpModuleHost.h"
#include "IMpPlugin.h"
#include "MpEntry.h"
#include "MpResult.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#if defined(FAULT_ALLOCATES)
#include <vector>
#endif
#if defined(FAULT_ALLOCATES_ALIGNED)
#include <memory>
#endif
#if defined(FAULT_MALLOCS)
#include <cstdlib>
#endif
#if defined(FAULT_HEAP_ALLOC)
#include <windows.h>
#endif

namespace {

#if defined(NON_ASCII_ID)
// Not a fault: an id beyond ASCII, with a character outside the BMP.
const char16_t holdId[] = u"Faulty H\u00F6ld \u266B \U0001D11E";
#else
const char16_t holdId[] = u"Faulty Hold";
#endif
const char16_t sdkText[] = u"Faulty Hold SDK";

#if defined(FAULT_ID_CASE_INSENSITIVE)
char16_t upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
#endif

// Compares one character at a time and stops at the first mismatch or when both strings end
// together. Equality is tested before the terminator, so an id that is only a prefix fails where
// holdId still has characters, and a longer id fails where holdId has its 0.
bool matchesHoldId(const char16_t* id) {
    const char16_t* expected = holdId;
    for (;; ++id, ++expected) {
#if defined(FAULT_ID_CASE_INSENSITIVE)
        const bool same = upper(*id) == upper(*expected);
#else
        const bool same = *id == *expected;
#endif
        if (!same) {
            return false;
        }
        if (*id == 0) {
            return true;
        }
    }
}

class Hold final : public gmpi::IMpPlugin {
public:
    // Needs the module-host interface. If hostObject is null or refuses it, the constructor
    // throws, and createModule catches that and returns mpFailed. The reference that
    // QueryInterface gives is kept in host.
    explicit Hold(gmpi::IMpUnknown* hostObject) {
        void* out = nullptr;
        if (hostObject == nullptr || hostObject->QueryInterface(MP_IID_MODULE_HOST, &out) != mpOk ||
            out == nullptr) {
            throw std::bad_alloc();
        }
        host = static_cast<IMpModuleHost*>(out);
#if defined(FAULT_TRUSTS_OFFSETS_OFF_48K)
        void* audio = nullptr;
        if (hostObject->QueryInterface(MP_IID_AUDIO_HOST, &audio) == mpOk && audio != nullptr) {
            static_cast<IMpAudioHost*>(audio)->querySampleRate(&sampleRate);
            static_cast<IMpAudioHost*>(audio)->Release();
        }
#endif
    }

    ~Hold() {
#if !defined(FAULT_HOST_NEVER_RELEASED)
        host->Release();
#endif
    }

    // Answers only the unknown and plugin ids, adding a reference for the caller. Any other id
    // gets mpUnsupported.
    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override {
        if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_PLUGIN) {
            *out = static_cast<gmpi::IMpPlugin*>(this);
            AddRef();
            return mpOk;
        }
#if !defined(FAULT_REFUSAL_GARBAGE)
        *out = nullptr;
#endif
        return mpUnsupported;
    }

#if defined(FAULT_SHARED_COUNT)
    // One count for all instances of the library.
    static inline int32_t sharedCount = 0;
    int32_t MP_STDCALL AddRef() override {
        return ++sharedCount;
    }
    int32_t MP_STDCALL Release() override {
        if (--sharedCount != 0) {
            return sharedCount;
        }
        delete this;
        return 0;
    }
#else
    // refCount starts at 0 and createModule's AddRef makes it 1, so the host's last Release
    // deletes the module.
    int32_t MP_STDCALL AddRef() override {
        return ++refCount;
    }

    int32_t MP_STDCALL Release() override {
        if (--refCount != 0) {
            return refCount;
        }
        delete this;
        return 0;
    }
#endif

    int32_t MP_STDCALL activate() override {
        return mpOk;
    }

    // Pin 1 is the audio output that fill writes to. Pin 0, the float input, is accepted without
    // keeping a buffer, and any other pin fails.
    int32_t MP_STDCALL assignBuffer(int32_t pinId, float* samples) override {
        if (pinId == 1) {
            buffer = samples;
            return mpOk;
        }
        return pinId == 0 ? mpOk : mpFailed;
    }

    // Splits the block at each event. It renders the stretch up to the event's offset in the state
    // from before the event, applies the event at that offset, and then renders the rest of the
    // block.
    void MP_STDCALL processBlock(int32_t sampleFrames, const MpTimedEvent* events) override {
#if defined(FAULT_ALLOCATES)
        std::vector<const MpTimedEvent*> pending;
        for (const MpTimedEvent* e = events; e != nullptr; e = e->next) {
            pending.push_back(e);
        }
#endif
#if defined(FAULT_ALLOCATES_ALIGNED)
        scratch = std::make_unique<Scratch>();
#endif
#if defined(FAULT_MALLOCS)
        // Kept where the compiler must assume it is read, so the pair stays.
        mallocScratch = std::malloc(64);
        std::free(mallocScratch);
#endif
#if defined(FAULT_HEAP_ALLOC)
        mallocScratch = HeapAlloc(GetProcessHeap(), 0, 64);
        HeapFree(GetProcessHeap(), 0, mallocScratch);
#endif
        // blockEnd and lastValueAt are reset every block, so they only ever refer to the current
        // block.
        blockEnd = sampleFrames;
        lastValueAt = -1;
        int32_t position = 0;
        for (const MpTimedEvent* e = events; e != nullptr; e = e->next) {
#if defined(FAULT_TRUSTS_OFFSETS)
            const int32_t at = e->sampleOffset;
#elif defined(FAULT_TRUSTS_OFFSETS_OFF_48K)
            // Trusts the offsets only at a rate other than 48 kHz.
            if (sampleRate == 48000.0 && e->sampleOffset >= sampleFrames) {
                break;
            }
            const int32_t at =
                sampleRate == 48000.0 ? std::max(e->sampleOffset, position) : e->sampleOffset;
#elif defined(FAULT_BLOCK_END_INSIDE)
            // Takes an event at the block end as one at the block's last sample.
            if (e->sampleOffset > sampleFrames) {
                break;
            }
            const int32_t at = std::min(std::max(e->sampleOffset, position), sampleFrames - 1);
#else
            // Events at or past the block end are left for later. An offset below the current
            // position is raised to it, so a stretch is never negative: with events at 10 then 5
            // in a block of 64, it renders 0..10, then takes the second event at 10 with an empty
            // stretch.
            if (e->sampleOffset >= sampleFrames) {
                break;
            }
            const int32_t at = std::max(e->sampleOffset, position);
#endif
#if defined(FAULT_EARLY_VALUE)
            // Takes each event before rendering the stretch that leads up to it.
            handle(*e, at);
            render(position, at - position);
            position = at;
#else
            render(position, at - position);
            position = at;
#if defined(FAULT_WAKES_LATE)
            // Asleep, it takes a new value one sample after the value's offset.
            if (state == State::Spent && e->kind == 100 && e->pinId == 0 &&
                position < sampleFrames) {
                ++position;
            }
#endif
            handle(*e, position);
#endif
        }
        // Renders what is left after the last event, or the whole block when there are no events.
        render(position, sampleFrames - position);
    }

    int32_t MP_STDCALL acceptMessage(int32_t, int32_t, int32_t) override {
        return mpOk;
    }

private:
    // Rendering fills every sample, Countdown fills one host block's worth after a new value, and
    // Spent fills nothing and may ask to sleep. The state starts at Spent, so the buffer is
    // untouched until an event arrives.
    enum class State { Rendering, Countdown, Spent };

    // A kind 104 event posts streaming on at position and renders without a limit. A kind 100
    // event on pin 0 takes the new value, posts streaming off at position and arms a countdown.
    void handle(const MpTimedEvent& e, int32_t position) {
        if (e.kind == 104) {
            host->postPinStreaming(position, 1, 1);
            state = State::Rendering;
        } else if (e.kind == 100 && e.pinId == 0) {
#if defined(FAULT_FIRST_VALUE_WINS)
            if (e.sampleOffset == lastValueAt) {
                return;
            }
#endif
            lastValueAt = e.sampleOffset;
            // Reads the payload from extraData when it is set, otherwise from the event's inline
            // bytes.
            const void* payload = e.extraData != nullptr ? e.extraData : e.inlineBytes;
            // Copies at most sizeof(value) bytes and none for a negative byteCount, so a byteCount
            // of 8 sets only the float's 4 bytes.
            const int32_t size = std::clamp<int32_t>(e.byteCount, 0, sizeof(value));
            std::memcpy(&value, payload, static_cast<size_t>(size));
#if defined(FAULT_DEAF_ASLEEP)
            if (state == State::Spent && valueSeen) {
                return;
            }
            valueSeen = true;
#endif
            host->postPinStreaming(position, 1, 0);
            // The countdown is one host block size from the value's position, so the output shows
            // the value for that many samples after posting that it stops streaming, even across
            // block boundaries.
            host->queryBlockSize(&countdown);
#if defined(FAULT_SLEEP_EARLY)
            countdown -= position;
#endif
            state = State::Countdown;
        }
    }

    // With a countdown of 64 and two stretches of 40, the first call fills 40 and leaves 24. The
    // second fills 24, switches to Spent and leaves its last 16 samples unfilled.
    void render(int32_t offset, int32_t count) {
        if (count < 0) {
            return;
        }
        if (state == State::Rendering) {
            fill(offset, count);
            return;
        }
        if (state == State::Countdown) {
            const int32_t n = std::min(countdown, count);
            fill(offset, n);
            countdown -= n;
            offset += n;
            count -= n;
            if (countdown > 0) {
                return;
            }
            state = State::Spent;
        }
#if defined(FAULT_RENDER_ASLEEP)
        fill(offset, count);
#endif
        // Sleep is asked for only when the unfilled stretch ends exactly at the host block size. A
        // stretch cut short by a later event, or a block shorter than the block size, never asks.
        int32_t blockSize = 0;
        host->queryBlockSize(&blockSize);
        if (offset + count == blockSize) {
            host->requestSleep();
        }
    }

    // Writes value over buffer[offset, offset + count). It does nothing before assignBuffer has
    // given a buffer, or for an empty stretch.
    void fill(int32_t offset, int32_t count) {
        if (buffer == nullptr || count <= 0) {
            return;
        }
        std::fill_n(buffer + offset, count, value);
#if defined(FAULT_WRITE_PAST_BLOCK)
        if (offset + count == blockEnd) {
            buffer[blockEnd] = value;
        }
#endif
    }

#if defined(FAULT_COUNT_OFF_BY_ONE)
    int32_t refCount = 1;
#else
    int32_t refCount = 0;
#endif
    // Taken in the constructor and released in the destructor.
    IMpModuleHost* host = nullptr;
#if defined(FAULT_TRUSTS_OFFSETS_OFF_48K)
    double sampleRate = 48000.0;
#endif
    float* buffer = nullptr;
    float value = 0.0f;
    State state = State::Spent;
    // Samples still to fill with value before the state becomes Spent. It can carry over into
    // later blocks.
    int32_t countdown = 0;
    int32_t blockEnd = 0;
    // The sample offset of the last value taken in this block, or -1 when none has been taken.
    int32_t lastValueAt = -1;
#if defined(FAULT_DEAF_ASLEEP)
    bool valueSeen = false;
#endif
#if defined(FAULT_ALLOCATES_ALIGNED)
    // Over-aligned for vector code, so it comes from the aligned operator new.
    struct alignas(64) Scratch {
        float samples[16];
    };
    std::unique_ptr<Scratch> scratch;
#endif
#if defined(FAULT_MALLOCS) || defined(FAULT_HEAP_ALLOC)
    static inline void* volatile mallocScratch = nullptr;
#endif
};

// The factory is a static object that is never deleted, so AddRef and Release only return fixed
// numbers.
class Factory final : public gmpi::IMpFactory {
public:
    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override {
        if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_FACTORY) {
            *out = static_cast<gmpi::IMpFactory*>(this);
            return mpOk;
        }
        *out = nullptr;
        return mpUnsupported;
    }
#if defined(FAULT_FACTORY_COUNTED)
    int32_t MP_STDCALL AddRef() override {
        return ++count;
    }
    int32_t MP_STDCALL Release() override {
        return --count;
    }
    int32_t count = 1;
#else
    int32_t MP_STDCALL AddRef() override {
        return 16;
    }
    int32_t MP_STDCALL Release() override {
        return 1;
    }
#endif

    // Sets *out to null first, so every refusal leaves it clear. Only holdId with kind 0 builds a
    // Hold, which starts with the one reference handed to the caller.
    int32_t MP_STDCALL createModule(const char16_t* id, int32_t kind, gmpi::IMpUnknown* hostObject,
                                    void** out) override {
        *out = nullptr;
#if defined(FAULT_ANY_KIND)
        static_cast<void>(kind);
        const bool kindKnown = true;
#else
        const bool kindKnown = kind == 0;
#endif
        if (id == nullptr || !matchesHoldId(id) || !kindKnown) {
            return mpUnsupported;
        }
        try {
            auto* module = new Hold(hostObject);
            module->AddRef();
            *out = static_cast<gmpi::IMpPlugin*>(module);
            return mpOk;
        } catch (...) {
            return mpFailed;
        }
    }

    // Copies at most capacity - 1 characters and then a terminator: with capacity 5 it writes
    // "Faul" and a 0. Null text or a capacity of 0 reports only the version.
    int32_t MP_STDCALL describeSdk(int32_t* version, int32_t capacity, char16_t* text) override {
        *version = 30000;
        if (text != nullptr && capacity > 0) {
            const int32_t length = static_cast<int32_t>(std::size(sdkText)) - 1;
#if defined(FAULT_SDK_OVERRUN)
            const int32_t n = length;
#else
            const int32_t n = std::min(length, capacity - 1);
#endif
            std::copy_n(sdkText, n, text);
            text[n] = 0;
        }
        return mpOk;
    }
};

// Lives as long as the loaded library, which is what lets MP_GetFactory hand out its address.
Factory factory;

#if defined(FAULT_UNRESOLVED)
// Defined nowhere: binding every symbol at load fails.
extern "C" int faultyMissingFunction();
int (*volatile unresolved)() = faultyMissingFunction;
#endif

} // namespace

// The entry point the host looks up by name. It hands out the static factory without adding a
// reference.
extern "C" MP_EXPORT int32_t MP_STDCALL MP_GetFactory(void** out) {
    *out = static_cast<gmpi::IMpFactory*>(&factory);
    return mpOk;
}

#if defined(FAULT_EXTRA_EXPORT)
extern "C" MP_EXPORT int faultyDebugHook() {
    return 42;
}
#endif

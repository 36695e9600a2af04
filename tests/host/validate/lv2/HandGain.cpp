// A plain LV2 plug-in written straight against LV2's C interface, for the
// validator's tests of bundles: out = in x gain, and the optional audio output
// level = gain; an unconnected input (when its Turtle makes it optional) plays
// silence. Built correctly and once per fault that a FAULT_ macro selects; the
// faults of the Turtle files are in the bundle's description.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(FAULT_LOCKS_IN_RUN)
#include <mutex>
#endif
#if defined(FAULT_LOCKS_IN_CONNECT)
#include <pthread.h>
#endif

namespace {

struct HandGain {
    const float* in = nullptr;
    float* out = nullptr;
    float* level = nullptr; // optional: may stay null
    const float* gain = nullptr;
#if defined(FAULT_STATE_KEPT)
    float smoothed = 0.0f; // never reset by activate
#endif
#if defined(FAULT_READS_BEFORE_BLOCK)
    float peak = 0.0f; // kept, never shown
#endif
#if defined(FAULT_ALLOCATES_ABOVE_48K)
    double rate = 0.0;
#endif
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
#if defined(FAULT_ANY_RATE)
    static_cast<void>(rate);
#elif defined(FAULT_INFINITE_RATE)
    if (!(rate > 0)) {
        return nullptr;
    }
#else
    if (!(rate > 0) || !std::isfinite(rate)) {
        return nullptr;
    }
#endif
#if defined(FAULT_ALLOCATES_ABOVE_48K)
    auto* self = new (std::nothrow) HandGain;
    if (self != nullptr) {
        self->rate = rate;
    }
    return self;
#else
    return new (std::nothrow) HandGain;
#endif
}

#if defined(FAULT_LOCKS_IN_CONNECT)
pthread_rwlock_t portsLock = PTHREAD_RWLOCK_INITIALIZER;
#endif

#if defined(FAULT_ALLOCATES) || defined(FAULT_ALLOCATES_IN_CONNECT) ||                             \
    defined(FAULT_ALLOCATES_IN_ACTIVATE) || defined(FAULT_ALLOCATES_ABOVE_48K)
void* volatile scratch;
#endif

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    auto* self = static_cast<HandGain*>(handle);
#if defined(FAULT_LOCKS_IN_CONNECT)
    pthread_rwlock_wrlock(&portsLock);
#endif
#if defined(FAULT_ALLOCATES_IN_CONNECT)
    scratch = std::malloc(16);
    std::free(scratch);
#endif
    switch (port) {
    case 0:
        self->in = static_cast<const float*>(data);
        break;
    case 1:
        self->out = static_cast<float*>(data);
        break;
    case 2:
        self->level = static_cast<float*>(data);
        break;
    case 3:
        self->gain = static_cast<const float*>(data);
        break;
    default:
        break;
    }
#if defined(FAULT_LOCKS_IN_CONNECT)
    pthread_rwlock_unlock(&portsLock);
#endif
}

#if defined(FAULT_ALLOCATES_IN_ACTIVATE)
void activate(LV2_Handle) {
    scratch = std::malloc(4096);
    std::free(scratch);
}
#else
constexpr void (*activate)(LV2_Handle) = nullptr;
#endif

#if defined(FAULT_LOCKS_IN_RUN)
std::mutex runLock;
#endif

void run(LV2_Handle handle, uint32_t frames) {
    auto* self = static_cast<HandGain*>(handle);
    if (self->out == nullptr) {
        return;
    }
#if defined(FAULT_LOCKS_IN_RUN)
    const std::lock_guard<std::mutex> locked(runLock);
#endif
    float gain = self->gain != nullptr ? *self->gain : 1.0f;
    if (self->in == nullptr) {
        for (uint32_t i = 0; i < frames; ++i) {
            self->out[i] = 0.0f;
            if (self->level != nullptr) {
                self->level[i] = gain;
            }
        }
        return;
    }
#if defined(FAULT_STATE_KEPT)
    self->smoothed += (gain - self->smoothed) * 0.5f;
    gain = self->smoothed;
#endif
#if defined(FAULT_CLEARS_OUTPUT_FIRST)
    for (uint32_t i = 0; i < frames; ++i) {
        self->out[i] = 0.0f;
    }
#endif
#if defined(FAULT_ALLOCATES)
    scratch = std::malloc(frames * sizeof(float) + 1);
    std::free(scratch);
#endif
#if defined(FAULT_ALLOCATES_ABOVE_48K)
    // Above 48 kHz, room for twice the block, taken from the heap in every
    // run: a path for high rates that a test at 48 kHz never takes.
    if (self->rate > 48000.0) {
        scratch = std::malloc(2 * frames * sizeof(float) + 1);
        std::free(scratch);
    }
#endif
#if defined(FAULT_LEVEL_CHANGES_OUT)
    if (self->level == nullptr) {
        gain *= 0.5f;
    }
#endif
#if defined(FAULT_READS_BEFORE_BLOCK)
    // The peak of the samples before each one: the first reads before the
    // block, where fmax drops a NaN.
    for (uint32_t i = 0; i < frames; ++i) {
        self->peak = std::fmax(self->peak, std::fabs(self->in[static_cast<int64_t>(i) - 1]));
    }
#endif
#if defined(FAULT_RUNS_EMPTY_BLOCK)
    // The loop's test at its end: a run of 0 frames still renders frame 0.
    uint32_t i = 0;
    do {
        self->out[i] = self->in[i] * gain;
        if (self->level != nullptr) {
            self->level[i] = gain;
        }
    } while (++i < frames);
#else
    for (uint32_t i = 0; i < frames; ++i) {
        self->out[i] = self->in[i] * gain;
#if defined(FAULT_TRUSTS_LEVEL)
        self->level[i] = gain;
#else
        if (self->level != nullptr) {
            self->level[i] = gain;
        }
#endif
    }
#endif
#if defined(FAULT_INFINITE_OUTPUT)
    if (frames > 0) {
        self->out[frames - 1] = HUGE_VALF;
    }
#endif
#if defined(FAULT_WRITE_PAST_BLOCK)
    if (frames > 0) {
        self->out[frames] = 0.0f;
    }
#endif
}

void cleanup(LV2_Handle handle) {
    delete static_cast<HandGain*>(handle);
}

const void* extensionData(const char*) {
#if defined(FAULT_ANY_EXTENSION)
    static const int anyInterface = 0;
    return &anyInterface; // whatever the host asks for
#else
    return nullptr;
#endif
}

const LV2_Descriptor descriptor = {"urn:quorvale-tests:hand-gain",
                                   instantiate,
                                   connectPort,
                                   activate,
                                   run,
                                   nullptr,
                                   cleanup,
                                   extensionData};

} // namespace

#if defined(FAULT_EXTRA_EXPORT)
extern "C" LV2_SYMBOL_EXPORT int faultyLv2DebugHook() {
    return 1;
}
#endif

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}

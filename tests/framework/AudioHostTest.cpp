// The host's sample rate as a module reads it, an audio input's stream
// status, and an output's streaming change posted from inside a block routine.
#include "IMpAudioHost.h"
#include "MpResult.h"
#include "TraceModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace fwtest;

// A host object with IMpModuleHost only, or with IMpAudioHost too, counting
// its references by interface.
class RateHost : public TraceHost, public IMpAudioHost {
public:
    RateHost(Trace& trace, bool offersRate) : TraceHost(trace, 64), offersRate(offersRate) {}

    // Counts every query for MP_IID_AUDIO_HOST, so a test can see how often the module asked. When
    // the interface is withheld, out is cleared and mpUnsupported returned.
    int32_t MP_STDCALL QueryInterface(const MpGuid& iid, void** out) override {
        if (iid == MP_IID_AUDIO_HOST) {
            ++rateQueries;
            if (!offersRate) {
                *out = nullptr;
                return mpUnsupported;
            }
            *out = static_cast<IMpAudioHost*>(this);
            // The audio interface adds to the TraceHost count, so both interfaces share one count.
            TraceHost::AddRef();
            return mpOk;
        }
        return TraceHost::QueryInterface(iid, out);
    }
    // Both bases declare AddRef and Release; these overrides send each call to the one TraceHost
    // count.
    int32_t MP_STDCALL AddRef() override { return TraceHost::AddRef(); }
    int32_t MP_STDCALL Release() override { return TraceHost::Release(); }
    // Answers rate unchecked, so negative, NaN or infinite values reach the module exactly as set.
    int32_t MP_STDCALL querySampleRate(double* sampleRate) override {
        *sampleRate = rate;
        return mpOk;
    }

    bool offersRate;
    double rate = 48000.0;
    int rateQueries = 0;
};

TEST(SampleRate, ModuleReadsTheHostsRateOrZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // answered is what the host reports and expected is what sampleRate() must return: the host's
    // value when it is finite and not negative, otherwise 0.
    struct Row {
        const char* name;
        bool offersRate;
        double answered;
        double expected;
    };
    const Row rows[] = {
        {"44.1 kHz", true, 44100.0, 44100.0},
        {"48 kHz", true, 48000.0, 48000.0},
        {"96 kHz", true, 96000.0, 96000.0},
        {"odd rate", true, 22050.5, 22050.5},
        {"zero", true, 0.0, 0.0},
        {"negative", true, -48000.0, 0.0},
        {"NaN", true, nan, 0.0},
        {"infinite", true, inf, 0.0},
        {"host without the interface", false, 48000.0, 0.0},
    };
    for (const Row& row : rows) {
        Trace trace;
        RateHost host(trace, row.offersRate);
        host.rate = row.answered;
        // Handed over as its TraceHost base; the module records into the same trace as the host.
        auto* module = new TraceModule(static_cast<TraceHost*>(&host), trace);
        module->AddRef();
        // rateQueries counts interface queries, not rate reads: the module queries once, in its
        // constructor.
        EXPECT_EQ(host.rateQueries, 1) << row.name << ": asked once, at construction";
        EXPECT_EQ(module->sampleRate(), row.expected) << row.name;
        module->Release();
    }
}

TEST(SampleRate, RateIsAskedEachTimeSoAHostMaySetItBeforeActivate) {
    Trace trace;
    RateHost host(trace, true);
    host.rate = 44100.0;
    auto* module = new TraceModule(static_cast<TraceHost*>(&host), trace);
    module->AddRef();
    // Set after construction: seeing the new value proves sampleRate() calls querySampleRate on
    // each read instead of keeping the first answer.
    host.rate = 96000.0;
    EXPECT_EQ(module->sampleRate(), 96000.0);
    module->Release();
}

TEST(SampleRate, InterfaceIsHeldOnceAndReleasedWithTheModule) {
    Trace trace;
    RateHost host(trace, true);
    // AddRef then Release reads the count without changing it: with a count of 1, AddRef returns 2
    // and before is 1.
    const int32_t before = host.AddRef() - 1;
    host.Release();
    auto* module = new TraceModule(static_cast<TraceHost*>(&host), trace);
    module->AddRef();
    // Both interfaces share the host's one count: the module holds two.
    EXPECT_EQ(host.AddRef() - 1, before + 2);
    host.Release();
    module->Release();
    EXPECT_EQ(host.AddRef() - 1, before) << "both references given back";
    host.Release();
}

TEST(SampleRate, ModuleStillRefusesTheHostInterfaces) {
    Trace trace;
    RateHost host(trace, true);
    auto* module = new TraceModule(static_cast<TraceHost*>(&host), trace);
    module->AddRef();
    // out starts non-null so the test can see the module clear it on refusal.
    void* out = &host;
    EXPECT_EQ(module->QueryInterface(MP_IID_AUDIO_HOST, &out), mpUnsupported);
    EXPECT_EQ(out, nullptr);
    module->Release();
}

// An audio input (pin 0) and an audio output (pin 1); the output can be
// stopped from inside the block routine at a chosen sample.
class StatusModule : public MpBase {
public:
    explicit StatusModule(gmpi::IMpUnknown* hostObject) : MpBase(hostObject) {
        in.registerPin(0, this, nullptr);
        out.registerPin(1, this, nullptr);
    }
    int32_t MP_STDCALL activate() override {
        setBlockRoutine(&StatusModule::render);
        return mpOk;
    }
    // Records what the input looked like during the group, because statusChanged is cleared after
    // it.
    void pinsUpdated() override {
        ++updates;
        sawStatusChanged = in.statusChanged;
        seenStreaming = in.isStreaming();
    }
    void render(int32_t offset, int32_t count) {
        rendered += count;
        // The range includes offset + count, so a stop at the end of a stretch still posts.
        // Resetting stopAt makes it post only once.
        if (stopAt >= offset && stopAt <= offset + count) {
            out.setStreaming(false, stopAt);
            stopAt = -1;
        }
    }

    MpAudioInPin in;
    MpAudioOutPin out;
    int updates = 0;
    bool sawStatusChanged = false;
    bool seenStreaming = false;
    int32_t stopAt = -1;
    int64_t rendered = 0;
};

// Builds an event for pin 0, the audio input; e{} zeroes the inline bytes, which callers may then
// overwrite.
MpTimedEvent statusEvent(int32_t kind, int32_t byteCount, const void* extra = nullptr) {
    MpTimedEvent e{};
    e.kind = kind;
    e.pinId = 0;
    e.byteCount = byteCount;
    e.extraData = extra;
    return e;
}

TEST(StreamStatus, InputFollowsBothStatusKinds) {
    const unsigned char zeros[12] = {};
    unsigned char lastByteSet[12] = {};
    lastByteSet[11] = 1;
    // startStreaming sets the input's state before the event, expected is its state after it, and
    // updates says whether pinsUpdated runs. Per the rows, with a count of 1 or 4 the inline bytes
    // decide, with 12 the bytes at extra decide, and a nonzero byte means streaming. A count of 0
    // or below leaves the state as it was.
    struct Row {
        const char* name;
        int32_t kind;
        int32_t byteCount;
        int32_t inlineFlag;
        const void* extra;
        bool startStreaming;
        bool expected;
        bool updates;
    };
    const Row rows[] = {
        {"A stops", evStreamStatusA, 4, 0, nullptr, true, false, true},
        {"A starts", evStreamStatusA, 4, 1, nullptr, false, true, true},
        {"B holds", evStreamStatusB, 4, 0, nullptr, true, false, true},
        {"B moves", evStreamStatusB, 4, 1, nullptr, false, true, true},
        {"one byte", evStreamStatusA, 1, 1, nullptr, false, true, true},
        {"flag in a later byte", evStreamStatusA, 4, 0x01000000, nullptr, false, true, true},
        {"outside payload, zero", evStreamStatusA, 12, 1, zeros, true, false, true},
        {"outside payload, last byte", evStreamStatusA, 12, 0, lastByteSet, false, true, true},
        {"no payload keeps the state", evStreamStatusA, 0, 0, nullptr, true, true, true},
        {"negative count keeps the state", evStreamStatusA, -4, 0, nullptr, false, false, true},
        {"a value event is no status", evPinValue, 4, 0, nullptr, true, true, true},
        {"a message is no status", evPinMessage, 4, 0, nullptr, true, true, false},
    };
    for (const Row& row : rows) {
        Trace trace;
        TraceHost host(trace);
        auto* module = new StatusModule(&host);
        module->AddRef();
        EXPECT_TRUE(module->in.isStreaming()) << "an input starts as moving";
        if (!row.startStreaming) {
            // A status-A event with all-zero inline bytes, in an empty block, stops the input
            // first.
            MpTimedEvent stop = statusEvent(evStreamStatusA, 4);
            module->processBlock(0, &stop);
        }
        module->updates = 0;
        MpTimedEvent e = statusEvent(row.kind, row.byteCount, row.extra);
        // The flag fills the first four inline bytes; on a little-endian machine 0x01000000 puts
        // its set byte last.
        std::memcpy(e.inlineBytes, &row.inlineFlag, 4);
        module->processBlock(64, &e);
        EXPECT_EQ(module->in.isStreaming(), row.expected) << row.name;
        EXPECT_EQ(module->updates, row.updates ? 1 : 0) << row.name;
        // Only status kinds with a positive byte count must raise statusChanged. A value event
        // runs pinsUpdated without it, and a message runs nothing.
        const bool isStatus =
            row.kind != evPinValue && row.kind != evPinMessage && row.byteCount > 0;
        EXPECT_EQ(module->sawStatusChanged, isStatus) << row.name;
        EXPECT_FALSE(module->in.statusChanged) << row.name << ": cleared after the group";
        module->Release();
    }
}

TEST(StreamStatus, OutputIgnoresStatus) {
    Trace trace;
    TraceHost host(trace);
    auto* module = new StatusModule(&host);
    module->AddRef();
    // The initial update starts the output streaming, so the check afterwards shows that the
    // status event changed nothing.
    MpTimedEvent start{};
    start.kind = evInitialUpdate;
    module->processBlock(0, &start);
    ASSERT_TRUE(module->out.isStreaming());
    MpTimedEvent e = statusEvent(evStreamStatusA, 4);
    // Aimed at pin 1, the output, rather than the input.
    e.pinId = 1;
    module->processBlock(64, &e);
    EXPECT_TRUE(module->out.isStreaming());
    module->Release();
}

// setStreaming(false, sample) from the routine: the host hears the routine's
// sample, and the module renders one host block from that sample, then
// sleeps, in a block with or without events.
TEST(StreamingFromRoutine, PostsAtTheSampleAndCountsTheLastBlockFromThere) {
    // Covers the first sample, the one after it, a middle one and the last sample of a 64-sample
    // block.
    for (const int32_t stopAt : {0, 1, 31, 63}) {
        Trace trace;
        TraceHost host(trace, 64);
        auto* module = new StatusModule(&host);
        module->AddRef();
        module->activate();
        MpTimedEvent start{};
        start.kind = evInitialUpdate;
        module->processBlock(0, &start);
        module->stopAt = stopAt;
        // Resetting rendered and the trace leaves only the three blocks below to be counted.
        module->rendered = 0;
        trace.clear();
        module->processBlock(64, nullptr);
        EXPECT_EQ(trace.front(), call("postPinStreaming", stopAt, 1, 0)) << stopAt;
        module->processBlock(64, nullptr);
        module->processBlock(64, nullptr);
        // Rendering goes on for 64 samples past stopAt. With stopAt 31, the first block renders
        // 64, the second 31 and the third none: 95 in all.
        EXPECT_EQ(module->rendered, 64 + stopAt) << stopAt << ": one block after the stop";
        EXPECT_EQ(trace.back(), "requestSleep") << stopAt;
        module->Release();
    }
}

} // namespace

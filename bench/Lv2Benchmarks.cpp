// The LV2 adapter's cost per run against the module's own processBlock for
// the same block, both in one run: Quorvale with a new time on every block
// (an event and 128 rendered samples), Quorvale asleep, and the example
// panner streaming. The bundles' binaries are loaded with dlopen and driven
// through their LV2 descriptor, with no host features, as lv2apply does.
#include "BenchSupport.h"
#include "MpFactory.h"
#include "MpResult.h"
#include "MpTestHost.h"
#include "Quorvale.h"
#include "TimeToVolts.h"

#include "ModuleLibrary.h"
#include "PanLaw.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::AllocationProbe;

// One LV2 instance of a bundle's first plug-in, activated; released at the end.
class Lv2Plugin {
public:
    explicit Lv2Plugin(const std::string& bundle, const std::string& binary) {
        library_ = dlopen((bundle + binary).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            throw std::runtime_error("cannot load " + bundle + binary);
        }
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
        descriptor_ = entry != nullptr ? entry(0) : nullptr;
        const LV2_Feature* none[] = {nullptr};
        handle_ = descriptor_ != nullptr
                      ? descriptor_->instantiate(descriptor_, 48000.0, bundle.c_str(), none)
                      : nullptr;
        if (handle_ == nullptr) {
            dlclose(library_);
            throw std::runtime_error("cannot instantiate the plug-in of " + bundle);
        }
    }
    ~Lv2Plugin() {
        descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
        dlclose(library_);
    }
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }
    void activate() { descriptor_->activate(handle_); }
    void run(uint32_t frames) { descriptor_->run(handle_, frames); }

private:
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
};

bool allEqual(const std::vector<float>& samples, float value) {
    return std::all_of(samples.begin(), samples.end(), [value](float s) { return s == value; });
}

constexpr float otherSeconds = 0.1f;

// Native: a new time at offset 0 of every block, the two times in turn.
void NativeQuorvaleChanging(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    MpTestHost host(n);
    host.keepCalls = false; // counters only while measuring
    std::vector<float> out(n, 0.0f);
    bench::Converter converter(*factoryInstance(), host, out.data());
    converter.startStreaming(n);
    MpTimedEvent events[2] = {bench::valueEvent(0, bench::inputSeconds),
                              bench::valueEvent(0, otherSeconds)};
    AllocationProbe probe;
    int64_t block = 0;
    for (auto _ : state) {
        converter.module->processBlock(n, &events[block & 1]);
        ++block;
        benchmark::ClobberMemory();
    }
    probe.report(state);
    const float last = (block & 1) != 0 ? bench::inputSeconds : otherSeconds;
    if (!allEqual(out, quorvale::timeToVolts(last))) {
        state.SkipWithError("the converter did not render the new times");
    }
}

// Quorvale's plug-in with its time and output, activated and run `warmUp`
// blocks of n samples.
struct Lv2Converter {
    Lv2Plugin plugin{QUORVALE_BUNDLE, "Quorvale.so"};
    float time = bench::inputSeconds;
    std::vector<float> out;

    Lv2Converter(uint32_t n, int warmUp) : out(n, 0.0f) {
        plugin.connect(0, &time);
        plugin.connect(1, out.data());
        plugin.activate();
        for (int i = 0; i < warmUp; ++i) {
            plugin.run(n);
        }
    }
};

// LV2: the same, through the bundle's binary.
void Lv2QuorvaleChanging(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Lv2Converter converter(n, 1);
    AllocationProbe probe;
    int64_t block = 0;
    for (auto _ : state) {
        converter.time = (block & 1) != 0 ? bench::inputSeconds : otherSeconds;
        converter.plugin.run(n);
        ++block;
        benchmark::ClobberMemory();
    }
    probe.report(state);
    if (!allEqual(converter.out, quorvale::timeToVolts(converter.time))) {
        state.SkipWithError("the plug-in did not render the new times");
    }
}

// LV2: a converter whose time stays: the module sleeps, the adapter holds
// the output. Compared with the native Sleeping benchmark.
void Lv2QuorvaleAsleep(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Lv2Converter converter(n, 4);
    AllocationProbe probe;
    for (auto _ : state) {
        converter.plugin.run(n);
        benchmark::ClobberMemory();
    }
    probe.report(state);
    if (!allEqual(converter.out, quorvale::timeToVolts(converter.time))) {
        state.SkipWithError("the plug-in did not hold its output");
    }
}

// The panner's buffers: a sine in, left and right out.
struct PannerBuffers {
    std::vector<float> signal;
    std::vector<float> left;
    std::vector<float> right;
    explicit PannerBuffers(size_t n) : signal(n), left(n), right(n) {
        for (size_t i = 0; i < n; ++i) {
            signal[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        }
    }
    // Both sides are the signal times the gains of the position.
    bool rendered(float pan) const {
        const panner::Gains gains = panner::panGains(pan);
        for (size_t i = 0; i < signal.size(); ++i) {
            if (left[i] != signal[i] * gains.left || right[i] != signal[i] * gains.right) {
                return false;
            }
        }
        return true;
    }
};

constexpr float pannerPosition = 0.3f;

// Native: the panner's library of the same build, streaming, no events.
void NativePanner(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    mphost::ModuleLibrary library(PANNER_LIBRARY);
    MpTestHost host(n);
    host.keepCalls = false; // counters only while measuring
    void* instance = nullptr;
    if (library.factory()->createModule(u"Example Panner", 0, &host, &instance) != mpOk) {
        state.SkipWithError("the panner's factory refused");
        return;
    }
    auto* module = static_cast<gmpi::IMpPlugin*>(instance);
    PannerBuffers buffers(static_cast<size_t>(n));
    module->assignBuffer(0, buffers.signal.data());
    module->assignBuffer(2, buffers.left.data());
    module->assignBuffer(3, buffers.right.data());
    module->activate();
    MpTimedEvent start[2] = {bench::initialUpdateEvent(0), bench::valueEvent(0, pannerPosition)};
    start[1].pinId = 1; // Pan
    module->processBlock(n, bench::chain(start, 2));
    AllocationProbe probe;
    for (auto _ : state) {
        module->processBlock(n, nullptr);
        benchmark::ClobberMemory();
    }
    probe.report(state);
    const bool rendered = buffers.rendered(pannerPosition);
    module->Release();
    if (!rendered) {
        state.SkipWithError("the panner did not render");
    }
}

// LV2: the panner's bundle, the pan control unchanged.
void Lv2Panner(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    Lv2Plugin plugin(PANNER_BUNDLE, "Panner.so");
    PannerBuffers buffers(n);
    float pan = pannerPosition;
    plugin.connect(0, buffers.signal.data());
    plugin.connect(1, &pan);
    plugin.connect(2, buffers.left.data());
    plugin.connect(3, buffers.right.data());
    plugin.activate();
    plugin.run(n);
    AllocationProbe probe;
    for (auto _ : state) {
        plugin.run(n);
        benchmark::ClobberMemory();
    }
    probe.report(state);
    if (!buffers.rendered(pannerPosition)) {
        state.SkipWithError("the panner plug-in did not render");
    }
}

// Quorvale's bundle against the same conversion written as a plain LV2
// plug-in (PlainLv2Plugin.cpp), both through their descriptors: range(0)
// frames per run, range(1) 1 for a new time on every run, 0 for a held one.
// The pair runs interleaved in one process, so its ratio is the adapter's cost.
void lv2Converting(benchmark::State& state, const char* bundle, const char* binary) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const bool changing = state.range(1) != 0;
    Lv2Plugin plugin(bundle, binary);
    float time = bench::inputSeconds;
    std::vector<float> out(n, 0.0f);
    plugin.connect(0, &time);
    plugin.connect(1, out.data());
    plugin.activate();
    for (int i = 0; i < 4; ++i) {
        plugin.run(n);
    }
    AllocationProbe probe;
    int64_t run = 0;
    for (auto _ : state) {
        if (changing) {
            time = (run & 1) != 0 ? bench::inputSeconds : otherSeconds;
        }
        plugin.run(n);
        ++run;
        benchmark::ClobberMemory();
    }
    probe.report(state);
    if (!allEqual(out, quorvale::timeToVolts(time))) {
        state.SkipWithError("the plug-in did not render the time");
    }
}

void Lv2QuorvaleConverting(benchmark::State& state) {
    lv2Converting(state, QUORVALE_BUNDLE, "Quorvale.so");
}

void PlainLv2Converting(benchmark::State& state) {
    lv2Converting(state, PLAIN_LV2_BUNDLE, "PlainConverter.so");
}

void lv2Cases(benchmark::internal::Benchmark* b) {
    for (int64_t frames : {16, 128, 1024}) {
        for (int64_t changing : {0, 1}) {
            b->Args({frames, changing});
        }
    }
    b->ArgNames({"frames", "new"});
    bench::withFastest(b);
}

} // namespace

BENCHMARK(Lv2QuorvaleConverting)->Apply(lv2Cases);
BENCHMARK(PlainLv2Converting)->Apply(lv2Cases);
BENCHMARK(NativeQuorvaleChanging)->Arg(128)->Apply(bench::withFastest);
BENCHMARK(Lv2QuorvaleChanging)->Arg(128)->Apply(bench::withFastest);
BENCHMARK(Lv2QuorvaleAsleep)->Arg(128)->Apply(bench::withFastest);
BENCHMARK(NativePanner)->Arg(128)->Arg(1024)->Apply(bench::withFastest);
BENCHMARK(Lv2Panner)->Arg(128)->Arg(1024)->Apply(bench::withFastest);

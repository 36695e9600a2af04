// 64 instances on 8 threads in one process, each thread driving its own 8
// instances block by block, in turn, with changing values and block sizes;
// through the native interface (createModule, processBlock) and through the
// LV2 plug-in's descriptor. Each instance follows a script of its own, and
// what it writes and asks of its host must be bit for bit what the same
// script gives when the instance is driven alone on the main thread first.
// Under ThreadSanitizer this also shows that instances share no unguarded
// state.
#include "IMpPlugin.h"
#include "MpFactory.h"
#include "MpResult.h"
#include "MpTimedEvent.h"
#include "Quorvale.h"
#include "RecordingHost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int threadCount = 8;
constexpr int instancesPerThread = 8;
constexpr int instanceCount = threadCount * instancesPerThread;
constexpr int blocksPerInstance = 240;
constexpr int32_t maxBlock = 1024;
constexpr uint32_t untouched = 0x7FC0DEAD; // a tagged NaN no conversion produces

// One block of an instance's script: its length and, when changed, the time
// sent at an offset inside it.
struct Step {
    int32_t frames;
    bool change;
    int32_t offset;
    float seconds;
};

// Block sizes from 1 to maxBlock, a third of them powers of two; a new value
// in about half the blocks, at any offset; times from 0.1 ms to 1000 s.
std::vector<Step> scriptFor(int instance) {
    std::mt19937 random(0x5EEDu + static_cast<unsigned>(instance));
    std::uniform_int_distribution<int32_t> sizes(1, maxBlock);
    std::uniform_int_distribution<int> shifts(0, 10);
    std::uniform_int_distribution<int> coin(0, 5);
    std::uniform_real_distribution<float> decades(-4.0f, 3.0f);
    std::vector<Step> script;
    for (int b = 0; b < blocksPerInstance; ++b) {
        Step step{};
        step.frames = coin(random) < 2 ? int32_t{1} << shifts(random) : sizes(random);
        step.change = b == 0 || coin(random) < 3;
        step.offset =
            b == 0 ? 0 : std::uniform_int_distribution<int32_t>(0, step.frames - 1)(random);
        step.seconds = std::pow(10.0f, decades(random));
        script.push_back(step);
    }
    return script;
}

// Everything an instance gave back while its script ran: every sample of
// every block (untouched ones included) and, natively, every host call.
struct Trace {
    std::vector<uint32_t> samples;
    std::vector<MpHostCall> calls;
};

// Where two traces part, or empty when they are the same to the bit.
std::string compare(const Trace& alone, const Trace& together) {
    std::ostringstream out;
    if (alone.samples.size() != together.samples.size()) {
        out << alone.samples.size() << " samples alone, " << together.samples.size() << " together";
        return out.str();
    }
    for (size_t i = 0; i < alone.samples.size(); ++i) {
        if (alone.samples[i] != together.samples[i]) {
            out << "sample " << i << ": 0x" << std::hex << alone.samples[i] << " alone, 0x"
                << together.samples[i] << " together";
            return out.str();
        }
    }
    if (alone.calls != together.calls) {
        out << alone.calls.size() << " host calls alone, " << together.calls.size()
            << " together, or different ones";
    }
    return out.str();
}

// A way of driving one instance through its script a block at a time.
class Driver {
public:
    virtual ~Driver() = default;
    // Runs step `block` of the script and appends what came out to trace.
    virtual void run(const Step& step, Trace& trace) = 0;
};

class NativeDriver : public Driver {
public:
    NativeDriver() : host_(maxBlock) {
        void* out = nullptr;
        if (factoryInstance()->createModule(quorvaleModuleId, 0, &host_, &out) == mpOk) {
            module_ = static_cast<gmpi::IMpPlugin*>(out);
            module_->assignBuffer(1, samples_.data());
            module_->activate();
        }
    }
    ~NativeDriver() override {
        if (module_ != nullptr) {
            module_->Release();
        }
    }
    bool made() const { return module_ != nullptr; }

    void run(const Step& step, Trace& trace) override {
        std::fill(samples_.begin(), samples_.end(), std::bit_cast<float>(untouched));
        MpTimedEvent events[2] = {};
        MpTimedEvent* first = nullptr;
        if (step.change) {
            events[1] = {step.offset, evPinValue, 0, 4, {}, nullptr, nullptr};
            std::memcpy(events[1].inlineBytes, &step.seconds, sizeof step.seconds);
            first = &events[1];
            if (!started_) {
                events[0] = {0, evInitialUpdate, 0, 0, {}, nullptr, &events[1]};
                first = &events[0];
            }
        }
        started_ = true;
        module_->processBlock(step.frames, first);
        for (int32_t i = 0; i < step.frames; ++i) {
            trace.samples.push_back(std::bit_cast<uint32_t>(samples_[static_cast<size_t>(i)]));
        }
        trace.calls.insert(trace.calls.end(), host_.calls().begin(), host_.calls().end());
        host_.clearCalls();
    }

private:
    mphost::RecordingHost host_;
    gmpi::IMpPlugin* module_ = nullptr;
    std::vector<float> samples_ = std::vector<float>(maxBlock);
    bool started_ = false;
};

// The LV2 plug-in: port 0 the time in seconds, port 1 the output. A value
// changed inside a block is split into two runs, as an LV2 host does.
class Lv2Driver : public Driver {
public:
    explicit Lv2Driver(const LV2_Descriptor* descriptor) : descriptor_(descriptor) {
        handle_ = descriptor_->instantiate(descriptor_, 48000.0, QUORVALE_BUNDLE, nullptr);
        if (handle_ != nullptr) {
            descriptor_->connect_port(handle_, 0, &seconds_);
            descriptor_->activate(handle_);
        }
    }
    ~Lv2Driver() override {
        if (handle_ != nullptr) {
            descriptor_->deactivate(handle_);
            descriptor_->cleanup(handle_);
        }
    }
    bool made() const { return handle_ != nullptr; }

    void run(const Step& step, Trace& trace) override {
        std::fill(samples_.begin(), samples_.end(), std::bit_cast<float>(untouched));
        const int32_t split = step.change ? step.offset : step.frames;
        if (split > 0) {
            descriptor_->connect_port(handle_, 1, samples_.data());
            descriptor_->run(handle_, static_cast<uint32_t>(split));
        }
        if (step.change) {
            seconds_ = step.seconds;
            descriptor_->connect_port(handle_, 1, samples_.data() + split);
            descriptor_->run(handle_, static_cast<uint32_t>(step.frames - split));
        }
        for (int32_t i = 0; i < step.frames; ++i) {
            trace.samples.push_back(std::bit_cast<uint32_t>(samples_[static_cast<size_t>(i)]));
        }
    }

private:
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_ = nullptr;
    float seconds_ = 1.0f;
    std::vector<float> samples_ = std::vector<float>(maxBlock);
};

using MakeDriver = std::function<std::unique_ptr<Driver>()>;

// Drives instances [first, first + count) in turn, a block of each at a time,
// and returns their traces.
std::vector<Trace> driveInTurn(const MakeDriver& make, int first, int count) {
    std::vector<std::vector<Step>> scripts;
    std::vector<std::unique_ptr<Driver>> drivers;
    for (int i = 0; i < count; ++i) {
        scripts.push_back(scriptFor(first + i));
        drivers.push_back(make());
    }
    std::vector<Trace> traces(static_cast<size_t>(count));
    for (int b = 0; b < blocksPerInstance; ++b) {
        for (int i = 0; i < count; ++i) {
            drivers[static_cast<size_t>(i)]->run(
                scripts[static_cast<size_t>(i)][static_cast<size_t>(b)],
                traces[static_cast<size_t>(i)]);
        }
    }
    return traces;
}

void expectTogetherAsAlone(const MakeDriver& make) {
    // Each instance alone, one after the other, on this thread.
    std::vector<Trace> alone;
    for (int i = 0; i < instanceCount; ++i) {
        alone.push_back(std::move(driveInTurn(make, i, 1).front()));
    }
    // All at once: thread t drives instances 8t to 8t + 7.
    std::vector<std::vector<Trace>> together(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &make, &together] {
            together[static_cast<size_t>(t)] =
                driveInTurn(make, t * instancesPerThread, instancesPerThread);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < instanceCount; ++i) {
        const Trace& mine = together[static_cast<size_t>(i / instancesPerThread)]
                                    [static_cast<size_t>(i % instancesPerThread)];
        EXPECT_EQ(compare(alone[static_cast<size_t>(i)], mine), "") << "instance " << i;
    }
}

TEST(Threads, SixtyFourNativeInstancesOnEightThreadsMatchEachAloneToTheBit) {
    ASSERT_TRUE(NativeDriver().made());
    expectTogetherAsAlone([] { return std::make_unique<NativeDriver>(); });
}

TEST(Threads, SixtyFourLv2InstancesOnEightThreadsMatchEachAloneToTheBit) {
    const std::string binary = std::string(QUORVALE_BUNDLE) + "Quorvale.so";
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_TRUE(Lv2Driver(descriptor).made());
    expectTogetherAsAlone([descriptor] { return std::make_unique<Lv2Driver>(descriptor); });
    // The library stays open: ThreadSanitizer runs the destructors a library
    // registers at process exit, after a dlclose would have unmapped them.
}

} // namespace

// lv2-instantiate-no-features, lv2-run-*, lv2-state-across-activate: the
// plug-ins driven the ways LV2 hosts drive them; all but the first run once
// per rate of the runner's passes, the plug-in instantiated at the context's
// rate. Every buffer of an audio or CV port is placed afresh for every run
// (see Instance.h); in
// lv2-run-block-sizes against an inaccessible page, so that a stray access
// crashes and is named, and the other checks leave what lies outside the
// block to it.
#include "AllocationCounter.h"
#include "allocation/AllocationImports.h"
#include "allocation/LockImports.h"
#include "lv2/Instance.h"
#include "lv2/LoadedBundle.h"
#include "lv2/Lv2Catalogue.h"
#include "runner/CheckRunner.h"
#include "session/CheckSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace mpvalidate {

namespace {

// The largest of the block sizes, used as an instance's capacity so that every size in the list
// fits; sizes must not be empty.
int32_t largest(const std::vector<int32_t>& sizes) {
    return *std::max_element(sizes.begin(), sizes.end());
}

std::string sizeText(int32_t size) {
    return "block size " + std::to_string(size);
}

// Two halves per plug-in: ordinary rates through Lv2Instance, which instantiates with no features
// and checks a 64-frame run, then invalid rates through the descriptor directly, because
// Lv2Instance throws when instantiate returns null and here null is the passing answer.
CheckResult instantiateNoFeatures(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        const Lv2Binary& binary = loaded.binaryOf(plugin);
        // Each rate gets its own instance, built from a copy of the context that differs only in
        // sampleRate, and is deactivated explicitly before it goes out of scope.
        for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
            const std::string at = quotedUri(plugin) + " at " + std::to_string(int(rate)) + " Hz";
            noteProgress(at);
            CheckContext atRate = context;
            atRate.sampleRate = rate;
            Lv2Instance instance(binary, plugin, loaded.bundle.folder, atRate, 64);
            instance.activate();
            instance.run(64, "at " + std::to_string(int(rate)) + " Hz");
            instance.deactivate();
        }
        const LV2_Descriptor& descriptor = binary.require(plugin.uri);
        // A feature list holding only its terminating null: the plug-in is offered no features at
        // all.
        const LV2_Feature* const noFeatures[] = {nullptr};
        // The bundle path is passed ending in a separator, the form LV2 hosts give instantiate.
        const std::string path = loaded.bundle.folder.string() + "/";
        for (const double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()}) {
            // NaN gets a fixed name in the progress and failure text; the other rates go through
            // std::to_string, so 0 appears as 0.000000.
            const std::string shown = std::isnan(rate) ? "NaN" : std::to_string(rate);
            noteProgress(quotedUri(plugin) + " at the sample rate " + shown);
            LV2_Handle handle = descriptor.instantiate(&descriptor, rate, path.c_str(), noFeatures);
            // A handle accepted for an invalid rate is cleaned up before the failure is thrown; a
            // null handle needs nothing.
            if (handle != nullptr) {
                descriptor.cleanup(handle);
                throw CheckFailure(quotedUri(plugin) + ": instantiate accepted the sample rate " +
                                   shown + " instead of returning null");
            }
        }
    }
    return {};
}

// For each plug-in and each of the two placements against a page, one activated instance with room
// for the largest size runs the whole sequence, so the size changes between runs of one
// activation; the padded placement is not used here.
CheckResult runBlockSizes(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    const std::vector<int32_t> sizes = blockSizesToTry(context);
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        const Lv2Binary& binary = loaded.binaryOf(plugin);
        for (const Lv2Placement placement :
             {Lv2Placement::AgainstEnd, Lv2Placement::AgainstStart}) {
            const std::string against = placement == Lv2Placement::AgainstEnd
                                            ? "buffers against the page after them"
                                            : "buffers against the page before them";
            Lv2Instance instance(binary, plugin, loaded.bundle.folder, context, largest(sizes));
            instance.activate();
            // Each size three times, then all of them in a shuffled order,
            // with a run of 0 frames after each, which must do nothing.
            std::vector<int32_t> order;
            // If sizes held {1, 2, 7, 64, 4096}, this gives 15 runs of three per size, then the
            // five sizes shuffled, each followed by 0, for 25 runs per placement.
            for (int32_t size : sizes) {
                order.insert(order.end(), {size, size, size});
            }
            std::vector<int32_t> shuffled = sizes;
            // Seeded from the check's seed, so one seed repeats the same order with one standard
            // library; std::mt19937_64 is fully specified, but std::shuffle's use of it is not.
            std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(context.seed + 1));
            for (int32_t size : shuffled) {
                order.insert(order.end(), {size, 0});
            }
            for (size_t run = 0; run < order.size(); ++run) {
                const std::string what = against + ", run " + std::to_string(run + 1);
                noteProgress(quotedUri(plugin) + ", " + sizeText(order[run]) + ", " + what);
                // Every buffer is placed anew with this placement; for a 0-frame run the block is
                // empty, so any sample the plug-in writes lies outside it.
                instance.run(order[run], what, placement);
            }
        }
    }
    return {};
}

// Requires the first `frames` samples of two outputs to be the same bits.
void requireSame(const float* got, const float* expected, int32_t frames, const std::string& at,
                 const std::string& what) {
    // Compares bit patterns rather than values, so +0 against -0, or NaNs whose bits differ, count
    // as different samples.
    for (int32_t i = 0; i < frames; ++i) {
        if (std::bit_cast<uint32_t>(got[i]) != std::bit_cast<uint32_t>(expected[i])) {
            throw CheckFailure(at + ": sample " + std::to_string(i) + " is " + hexBits(got[i]) +
                               ", but " + hexBits(expected[i]) + " " + what);
        }
    }
}

// For every audio or CV input paired with every audio or CV output of each plug-in, and every
// block size, two instances made from the same context run side by side: one with separate
// buffers, one whose output is connected to the input's buffer.
CheckResult runInPlace(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    bool any = false;
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        const Lv2Binary& binary = loaded.binaryOf(plugin);
        for (const uint32_t in : audioInputs(plugin)) {
            for (const uint32_t out : audioOutputs(plugin)) {
                any = true;
                const std::string pair = portText(*plugin.port(out)) + " sharing the buffer of " +
                                         portText(*plugin.port(in));
                for (int32_t size : context.blockSizes) {
                    noteProgress(quotedUri(plugin) + ", " + sizeText(size) + ", " + pair);
                    Lv2Instance separate(binary, plugin, loaded.bundle.folder, context, size);
                    Lv2InstanceOptions options;
                    options.inPlace = std::make_pair(in, out);
                    // Made from the same context as separate, so both receive the same test signal
                    // block by block and differ only in the shared buffer.
                    Lv2Instance shared(binary, plugin, loaded.bundle.folder, context, size,
                                       options);
                    separate.activate();
                    shared.activate();
                    // Three runs, so that state carried from one run to the next is compared as
                    // well as the first block's output.
                    for (int block = 1; block <= 3; ++block) {
                        const std::string what = pair + ", run " + std::to_string(block);
                        separate.run(size, what);
                        shared.run(size, what);
                        // In the shared instance the output was written into the input's buffer,
                        // so its result is read from block(in) and compared with the separate
                        // instance's output buffer.
                        requireSame(shared.block(in), separate.block(out), size,
                                    quotedUri(plugin) + ", " + sizeText(size) + ", " + what,
                                    "with separate buffers");
                    }
                }
            }
        }
    }
    // Skipped only when no plug-in has both kinds; a plug-in lacking one is passed over without a
    // word.
    if (!any) {
        return {Status::Skip,
                "no plug-in has an audio input and an audio output to share a buffer"};
    }
    return {};
}

// Every lv2:connectionOptional port is left unconnected in one instance and connected in another,
// both run three times per block size. Lv2Instance's own checks cover the unconnected runs;
// outputs are compared only when every optional port is an output, since an unconnected input
// changes what the plug-in reads and so may change its output.
CheckResult runNullOptional(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    bool any = false;
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        Lv2InstanceOptions options;
        bool onlyOutputs = true;
        std::string names;
        for (const Lv2Port& port : plugin.ports) {
            if (port.optional) {
                options.unconnected.insert(port.index);
                // Becomes false at the first optional input and stays false.
                onlyOutputs = onlyOutputs && port.output;
                // Port texts joined with ", " and no leading separator, for the progress and
                // failure text.
                names += (names.empty() ? "" : ", ") + portText(port);
            }
        }
        if (options.unconnected.empty()) {
            continue;
        }
        any = true;
        const Lv2Binary& binary = loaded.binaryOf(plugin);
        for (int32_t size : context.blockSizes) {
            const std::string what = "with " + names + " unconnected";
            noteProgress(quotedUri(plugin) + ", " + sizeText(size) + ", " + what);
            Lv2Instance unconnected(binary, plugin, loaded.bundle.folder, context, size, options);
            // Made without options, so every port of it gets a buffer or a control value.
            Lv2Instance connected(binary, plugin, loaded.bundle.folder, context, size);
            unconnected.activate();
            connected.activate();
            for (int block = 1; block <= 3; ++block) {
                const std::string run = what + ", run " + std::to_string(block);
                unconnected.run(size, run);
                connected.run(size, run);
                // Leaving an output unconnected must not change the others.
                if (!onlyOutputs) {
                    continue;
                }
                // Outputs left unconnected have no buffer in the first instance (block returns
                // null), so only the connected outputs are compared.
                for (const uint32_t out : audioOutputs(plugin)) {
                    if (options.unconnected.count(out) == 0) {
                        requireSame(unconnected.block(out), connected.block(out), size,
                                    quotedUri(plugin) + ", " + sizeText(size) + ", " + run + ", " +
                                        portText(*plugin.port(out)),
                                    "with every port connected");
                    }
                }
            }
        }
    }
    if (!any) {
        return {Status::Skip, "no port is lv2:connectionOptional"};
    }
    return {};
}

// Sets every control input to its value for `step` of a run (see controlStep).
void setControls(Lv2Instance& instance, int step) {
    // Only control inputs are set; control outputs and audio or CV ports keep what they have.
    for (const Lv2Port& port : instance.plugin.ports) {
        if (port.type == Lv2PortType::Control && port.input) {
            instance.control(port.index) = controlStep(port, step);
        }
    }
}

// What lv2-run-no-allocation and lv2-run-no-lock count.
enum class Counted { Allocations, Locks };

// Makes an instance of every plug-in with the count switched on (so its
// connect_port calls count from the first), activates it once and runs it
// eight times (64, 64, 4096, 1, 7, 64, 4096 and 2 frames, control inputs
// changing every other run); fails at the first run after which anything
// was counted, naming the function and the call it was made in.
CheckResult runCounting(const CheckContext& context, Counted counted) {
    const bool allocations = counted == Counted::Allocations;
    if (allocations) {
        // Only the allocation count needs this; the lock count instead relies on
        // CountedLockImports redirecting the binary's lock slots.
        requireWorkingAllocationCounter();
    }
    const LoadedLv2Bundle loaded(context.library);
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        const Lv2Binary& binary = loaded.binaryOf(plugin);
        // Declared before the instance, so they are destroyed after it: the instance's deactivate
        // and cleanup still run with the imports in place. Emplaced anew for each plug-in, from
        // that plug-in's binary.
        std::optional<CountedAllocationImports> allocationImports;
        std::optional<CountedLockImports> lockImports;
        Lv2InstanceOptions options;
        if (allocations) {
            allocationImports.emplace(binary.file(), binary.entry());
            options.countAllocations = true;
        } else {
            lockImports.emplace(binary.file(), binary.entry());
            options.countLocks = true;
        }
        // Capacity 4096, the largest size in the run list below.
        Lv2Instance instance(binary, plugin, loaded.bundle.folder, context, 4096, options);
        // The counts only grow, so each call sees everything since the instance was made; every
        // earlier call found zero, so the first nonzero count belongs to the step named by `when`.
        const auto found = [&](const std::string& when) {
            const long count = allocations ? instance.allocations() : instance.locks();
            if (count != 0) {
                throw CheckFailure(
                    quotedUri(plugin) + ", " + when + ": " +
                    (allocations ? "allocated " : "took a lock ") + std::to_string(count) +
                    " times, the first through " +
                    (allocations ? instance.firstAllocation() : instance.firstLock()));
            }
        };
        found("when made");
        instance.activate();
        found("at activate");
        // Sizes change within one activation, including 4096 right after 64 and 1 right after
        // 4096.
        const int32_t sizes[] = {64, 64, 4096, 1, 7, 64, 4096, 2};
        for (size_t run = 0; run < std::size(sizes); ++run) {
            // Control inputs change every other run.
            const std::string what = sizeText(sizes[run]) + ", run " + std::to_string(run + 1);
            noteProgress(quotedUri(plugin) + ", " + what);
            // run / 2 gives steps 0, 0, 1, 1, 2, 2, 3, 3, so the control inputs move to a new step
            // before runs 3, 5 and 7, counting from 1.
            setControls(instance, static_cast<int>(run / 2));
            instance.run(sizes[run], "run " + std::to_string(run + 1));
            found(what);
        }
    }
    return {};
}

CheckResult runNoAllocation(const CheckContext& context) {
    return runCounting(context, Counted::Allocations);
}

CheckResult runNoLock(const CheckContext& context) {
    return runCounting(context, Counted::Locks);
}

// The outputs of `blocks` runs of one size from a fresh start of the signal,
// control inputs changing at the third and fifth run, all outputs one after another.
std::vector<float> recordRuns(Lv2Instance& instance, int32_t size, int blocks,
                              const std::string& what) {
    std::vector<float> samples;
    // Restarting the signal makes every recording, of this instance or of another made from the
    // same context, begin with the same input blocks.
    instance.restartSignal();
    for (int block = 0; block < blocks; ++block) {
        // For 6 blocks the steps are 0, 0, 1, 1, 2, 2: the third and fifth runs change the control
        // inputs, and every recording starts again at step 0.
        setControls(instance, block < 2 ? 0 : block < 4 ? 1 : 2);
        instance.run(size, what + ", run " + std::to_string(block + 1));
        // Layout: run after run, and within a run each audio output's `size` samples in
        // audioOutputs order; stateAcrossActivate decodes its indexes by this layout.
        for (const uint32_t out : audioOutputs(instance.plugin)) {
            samples.insert(samples.end(), instance.block(out), instance.block(out) + size);
        }
    }
    return samples;
}

// For each plug-in and block size, one instance records six runs; after deactivate and activate it
// must record the same bits, and so must a second instance made and activated afresh. Both replays
// restart the signal and control steps through recordRuns, so any difference comes from state the
// plug-in kept or failed to reset.
CheckResult stateAcrossActivate(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    constexpr int blocks = 6;
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        const Lv2Binary& binary = loaded.binaryOf(plugin);
        const std::vector<uint32_t> outputs = audioOutputs(plugin);
        for (int32_t size : context.blockSizes) {
            const std::string at = quotedUri(plugin) + ", " + sizeText(size);
            noteProgress(at);
            Lv2Instance first(binary, plugin, loaded.bundle.folder, context, size);
            first.activate();
            const std::vector<float> expected = recordRuns(first, size, blocks, "first activation");
            // Deactivate and activate with no run between them, so the replay shows whether
            // activate resets what the six runs left behind.
            first.deactivate();
            first.activate();
            Lv2Instance second(binary, plugin, loaded.bundle.folder, context, size);
            second.activate();
            const std::pair<Lv2Instance*, const char*> cases[] = {
                {&first, "after deactivate and activate"}, {&second, "in a second instance"}};
            for (const auto& [instance, how] : cases) {
                const std::vector<float> again = recordRuns(*instance, size, blocks, how);
                // Both recordings have the same length, made by the same plug-in, size and run
                // count; a plug-in without audio outputs records nothing, so perRun, which would
                // be 0, is never divided by.
                for (size_t i = 0; i < again.size(); ++i) {
                    if (std::bit_cast<uint32_t>(again[i]) != std::bit_cast<uint32_t>(expected[i])) {
                        // Example: two outputs at size 64 give perRun 128; index 200 lies in run 2
                        // (200 / 128 = 1), output outputs[1] ((200 % 128) / 64 = 1), sample 8 (200
                        // % 64).
                        const size_t perRun = outputs.size() * static_cast<size_t>(size);
                        const size_t run = i / perRun;
                        const uint32_t out = outputs[(i % perRun) / static_cast<size_t>(size)];
                        throw CheckFailure(
                            at + ", " + how + ": run " + std::to_string(run + 1) + ", sample " +
                            std::to_string(i % static_cast<size_t>(size)) + " of " +
                            portText(*plugin.port(out)) + " is " + hexBits(again[i]) + ", but " +
                            hexBits(expected[i]) + " after the first activation");
                    }
                }
            }
        }
    }
    return {};
}

} // namespace

std::vector<CheckInfo> lv2RunChecks() {
    // lv2-instantiate-no-features tries its own rates, the odd ones among
    // them; the others run once per rate of checkedRates (the runner's loop),
    // each instance instantiated at the context's rate.
    return {
        {"lv2-instantiate-no-features",
         "instantiates with no host features at 22050, 44100, 48000 and 96000 Hz; a sample rate "
         "of 0, negative, NaN or infinite gives null",
         instantiateNoFeatures},
        atEveryRate({"lv2-run-block-sizes",
                     "runs of 1 to 4096 frames and random ones, changing between runs, buffers "
                     "against inaccessible pages: every output sample written and finite, nothing "
                     "outside the block; 0 frames do nothing",
                     runBlockSizes}),
        atEveryRate(
            {"lv2-run-in-place",
             "an audio input and output sharing one buffer give the same bits as separate buffers",
             runInPlace}),
        atEveryRate({"lv2-run-null-optional",
                     "optional ports left unconnected are survived and change no other output",
                     runNullOptional}),
        atEveryRate(
            {"lv2-run-no-allocation",
             "run, connect_port and activate never allocate (operator new, the malloc family)",
             runNoAllocation}),
        atEveryRate({"lv2-run-no-lock",
                     "run, connect_port and activate take no lock (mutexes, read-write and spin "
                     "locks, semaphores, condition waits)",
                     runNoLock}),
        atEveryRate({"lv2-state-across-activate",
                     "deactivate and activate, and a second instance, give the first run's output "
                     "again",
                     stateAcrossActivate}),
    };
}

} // namespace mpvalidate

// One instance of an LV2 plug-in under test, set up as a host would: created
// with no host features at the check context's sample rate, a buffer
// (PortBuffer) for every audio and CV port, one value for every control port
// (inputs start at their default), and activated. Every run places the
// buffers afresh and connects them again (hosts may call connect_port between
// runs), fills each audio and CV input with the test signal of the block,
// tags every output sample, and afterwards requires that every output sample
// was written and is finite and that no input changed, and, for a block
// placed against a page, that nothing outside the block was written; a fault
// is a CheckFailure naming the plug-in, the port, the block size and `what`.
// Ports the description lacks or of another type stay unconnected. The
// destructor deactivates (when active) and cleans up. Linux only.
#pragma once

#include "lv2/Binary.h"
#include "lv2/Bundle.h"
#include "lv2/PortBuffer.h"
#include "runner/Check.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mpvalidate {

struct Lv2InstanceOptions {
    // Ports connected to null instead of a buffer.
    std::set<uint32_t> unconnected;
    // An (input, output) pair of audio ports that share the input's buffer.
    std::optional<std::pair<uint32_t, uint32_t>> inPlace;
    // Whether allocations, and lock calls, inside activate, connect_port and
    // run are counted (see allocations() and locks()). The lock count needs
    // the binary's lock slots redirected (CountedLockImports).
    bool countAllocations = false;
    bool countLocks = false;
};

class Lv2Instance {
public:
    // Instantiated at context.sampleRate (the rate of the runner's pass, for
    // a check that runs at every rate), its inputs carrying the test signal of
    // context.seed, with room for blocks of up to `capacity` frames. Keeps no
    // reference to context. Throws CheckFailure when the binary has no
    // descriptor for the plug-in or instantiate returns null.
    Lv2Instance(const Lv2Binary& binary, const Lv2Plugin& plugin,
                const std::filesystem::path& bundle, const CheckContext& context, int32_t capacity,
                Lv2InstanceOptions options = {});
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void activate();
    void deactivate();

    // Places and connects every buffer for a block of `frames`, fills the
    // inputs with the signal of the next block and tags the outputs.
    void prepare(int32_t frames, Lv2Placement placement = Lv2Placement::Padded);
    // The block of an audio or CV port after prepare (an input may be
    // overwritten before runPrepared); null for a port without a buffer.
    float* block(uint32_t port) const;
    // Runs the prepared block and checks what it did.
    void runPrepared(const std::string& what);
    // prepare, then runPrepared.
    void run(int32_t frames, const std::string& what,
             Lv2Placement placement = Lv2Placement::Padded);
    // Starts the input signal again from the first block, as for a new run.
    void restartSignal() { blocks = 0; }

    // The value of a control port, which the next run passes.
    float& control(uint32_t port) { return controls.at(port); }
    // The allocations counted so far, and the function of the first one.
    long allocations() const { return allocationCount; }
    const std::string& firstAllocation() const { return allocationFunction; }
    // The lock calls counted so far, and the function of the first one with
    // the call it was made in ("pthread_mutex_lock in run").
    long locks() const { return lockCount; }
    const std::string& firstLock() const { return lockFunction; }

    const Lv2Plugin& plugin;
    const LV2_Descriptor& descriptor;
    LV2_Handle handle = nullptr;

private:
    void connect(uint32_t port, void* data);
    // Calls `call` (the name of the plug-in's function it calls, such as
    // "run"), counting what the options ask to be counted.
    template <typename Call> void counted(const char* name, Call call);
    std::string where(const std::string& what) const;

    uint64_t seed;
    Lv2InstanceOptions options;
    std::map<uint32_t, std::unique_ptr<Lv2PortBuffer>> buffers;
    std::vector<float> controls;
    std::map<uint32_t, std::vector<float>> inputCopies;
    int32_t frames = 0;
    Lv2Placement placement = Lv2Placement::Padded;
    uint64_t blocks = 0;
    bool active = false;
    long allocationCount = 0;
    std::string allocationFunction;
    long lockCount = 0;
    std::string lockFunction;
};

// A control input's value at step 0, 1, 2, ... of a run: its start value,
// then three quarters up its range, its maximum, its minimum, and from then
// on the last three again; whole numbers for lv2:integer, 0 or 1 for
// lv2:toggled (the start value's opposite on odd steps).
float controlStep(const Lv2Port& port, int step);

// The audio and CV ports of a plug-in that are inputs, and those that are outputs.
std::vector<uint32_t> audioInputs(const Lv2Plugin& plugin);
std::vector<uint32_t> audioOutputs(const Lv2Plugin& plugin);

} // namespace mpvalidate

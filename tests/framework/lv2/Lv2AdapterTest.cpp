// The bundles' binaries driven through lilv as an LV2 host drives them, and
// compared with the native library of the same build driven by mphost's block
// engine with the same inputs and control values.
#include "BlockEngine.h"
#include "ModuleInstance.h"
#include "ModuleLibrary.h"
#include "MpTimedEvent.h"
#include "RecordingHost.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* quorvaleUri = "urn:mpmodule:Quorvale:Tarnwick%20Quorvale";
constexpr const char* pannerUri = "urn:mpmodule:Panner:Example%20Panner";
constexpr const char* probeUri = "urn:test:lv2probe";

// A sample no module writes: a NaN with a payload of its own.
const float sentinel = std::bit_cast<float>(0x7FC0BEEFu);

bool isSentinel(float sample) {
    return std::bit_cast<uint32_t>(sample) == 0x7FC0BEEFu;
}

// One lilv world with one bundle loaded.
class Bundle {
public:
    explicit Bundle(const char* path) : world_(lilv_world_new()) {
        LilvNode* uri = lilv_new_file_uri(world_, nullptr, path);
        lilv_world_load_bundle(world_, uri);
        lilv_node_free(uri);
    }
    ~Bundle() { lilv_world_free(world_); }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    LilvWorld* world() const { return world_; }

    const LilvPlugin* plugin(const char* uri) const {
        LilvNode* node = lilv_new_uri(world_, uri);
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
        lilv_node_free(node);
        return found;
    }

private:
    LilvWorld* world_;
};

const Bundle& quorvaleBundle() {
    static Bundle bundle(QUORVALE_BUNDLE);
    return bundle;
}

const Bundle& pannerBundle() {
    static Bundle bundle(PANNER_BUNDLE);
    return bundle;
}

const Bundle& probeBundle() {
    static Bundle bundle(PROBE_BUNDLE);
    return bundle;
}

struct InstanceDeleter {
    void operator()(LilvInstance* instance) const { lilv_instance_free(instance); }
};
using Instance = std::unique_ptr<LilvInstance, InstanceDeleter>;

Instance instantiate(const Bundle& bundle, const char* uri, double rate = 48000.0) {
    const LilvPlugin* plugin = bundle.plugin(uri);
    EXPECT_NE(plugin, nullptr) << uri;
    return Instance(plugin ? lilv_plugin_instantiate(plugin, rate, nullptr) : nullptr);
}

std::vector<unsigned char> floatBytes(float value) {
    std::vector<unsigned char> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// The native library driven block by block: an initial update and every
// control value at sample 0, a changed value at the start of its block.
class NativeRun {
public:
    NativeRun(const char* library, const std::string& moduleId, int32_t blockSize)
        : library_(library), description_(*library_.description().findModule(moduleId)),
          host_(blockSize), instance_(*library_.factory(), moduleId, host_),
          engine_(instance_.plugin(), host_, description_) {
        engine_.start();
    }

    // Runs one block with the control pin's value, sent when it changed, and
    // the input samples; returns the first audio output.
    std::vector<float> block(int32_t controlPin, float value, const std::vector<float>& input = {},
                             size_t output = 0) {
        std::vector<mphost::ScheduledEvent> events;
        const int64_t start = blocks_ * engine_.blockSize();
        if (blocks_ == 0) {
            events.push_back({start, evInitialUpdate, -1, {}, "init"});
        }
        if (blocks_ == 0 || std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(last_)) {
            events.push_back({start, evPinValue, controlPin, floatBytes(value), "value"});
        }
        last_ = value;
        if (!input.empty()) {
            engine_.inputBuffer(0) = input;
        }
        ++blocks_;
        const mphost::BlockRecord record = engine_.runBlock(events);
        slept_ = slept_ || !record.processed;
        return record.outputs[output];
    }
    bool slept() const { return slept_; }

private:
    mphost::ModuleLibrary library_;
    mphost::ModuleDescription description_;
    mphost::RecordingHost host_;
    mphost::ModuleInstance instance_;
    mphost::BlockEngine engine_;
    int64_t blocks_ = 0;
    float last_ = 0.0f;
    bool slept_ = false;
};

::testing::AssertionResult sameBits(const std::vector<float>& actual,
                                    const std::vector<float>& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " samples instead of " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::bit_cast<uint32_t>(actual[i]) != std::bit_cast<uint32_t>(expected[i])) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << actual[i] << " (0x" << std::hex
                   << std::bit_cast<uint32_t>(actual[i]) << "), expected " << expected[i] << " (0x"
                   << std::bit_cast<uint32_t>(expected[i]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Quorvale's output for the worked times, and further times, held for four
// blocks each (long enough for the module to fall asleep), at every block
// size: the same bits as the native library's, every sample written on every
// run (the host's buffer is refilled with a sentinel before each), nothing
// written past the run's end, and the worked values exactly.
TEST(Lv2Quorvale, OutputMatchesTheNativeLibraryAtEveryBlockSizeAndAcrossSleep) {
    struct Time {
        float seconds;
        uint32_t expectedBits; // 0: compared with the native run only
    };
    const std::vector<Time> times = {
        {0.001f, 0x31B13131u},  {0.01f, 0x3E800000u}, {0.1f, 0x3F000000u}, {1.0f, 0x3F400000u},
        {10.0f, 0x3F800000u},   {0.05f, 0x3ED977DAu}, {0.0037f, 0},        {10.0f, 0x3F800000u},
        {1000.0f, 0x3FC00000u}, {2.5e-3f, 0}};
    for (const uint32_t blockSize : {1u, 7u, 128u, 4096u}) {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        Instance instance = instantiate(quorvaleBundle(), quorvaleUri);
        ASSERT_NE(instance, nullptr);
        float time = 0.0f;
        std::vector<float> output(blockSize + 8);
        lilv_instance_connect_port(instance.get(), 0, &time);
        lilv_instance_connect_port(instance.get(), 1, output.data());
        lilv_instance_activate(instance.get());
        NativeRun native(QUORVALE_LIBRARY, "Tarnwick Quorvale", static_cast<int32_t>(blockSize));
        for (const Time& step : times) {
            SCOPED_TRACE("time " + std::to_string(step.seconds));
            time = step.seconds;
            for (int block = 0; block < 4; ++block) {
                std::fill(output.begin(), output.end(), sentinel);
                lilv_instance_run(instance.get(), blockSize);
                const std::vector<float> lv2(output.begin(), output.begin() + blockSize);
                ASSERT_TRUE(sameBits(lv2, native.block(0, step.seconds)));
                for (size_t i = blockSize; i < output.size(); ++i) {
                    ASSERT_TRUE(isSentinel(output[i])) << "written past the run at " << i;
                }
                if (step.expectedBits != 0) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(lv2.back()), step.expectedBits);
                }
            }
        }
        EXPECT_TRUE(native.slept()) << "the sequence never let the module sleep";
        lilv_instance_deactivate(instance.get());
    }
}

// Runs the host should not make: 0 frames write nothing; a run before
// activate writes silence; a port index past the last is ignored. Bad sample
// rates give no instance.
TEST(Lv2Quorvale, OddRunsAndBadSampleRatesAreSurvived) {
    for (const double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(instantiate(quorvaleBundle(), quorvaleUri, rate), nullptr) << rate;
    }
    Instance instance = instantiate(quorvaleBundle(), quorvaleUri);
    ASSERT_NE(instance, nullptr);
    float time = 1.0f;
    std::vector<float> output(16, sentinel);
    lilv_instance_connect_port(instance.get(), 0, &time);
    lilv_instance_connect_port(instance.get(), 1, output.data());
    lilv_instance_connect_port(instance.get(), 2, &time);
    lilv_instance_run(instance.get(), 16);
    EXPECT_TRUE(sameBits(output, std::vector<float>(16, 0.0f)));
    std::fill(output.begin(), output.end(), sentinel);
    lilv_instance_activate(instance.get());
    lilv_instance_run(instance.get(), 0);
    for (float sample : output) {
        ASSERT_TRUE(isSentinel(sample));
    }
    lilv_instance_run(instance.get(), 16);
    EXPECT_TRUE(sameBits(output, std::vector<float>(16, 0.75f)));
}

// Ports left unconnected: a run without the output survives, and once
// connected the output shows the value set meanwhile. An unconnected control
// input reads the default (0.001 s, 0 V).
TEST(Lv2Quorvale, UnconnectedPortsAreSurvived) {
    Instance instance = instantiate(quorvaleBundle(), quorvaleUri);
    ASSERT_NE(instance, nullptr);
    std::vector<float> output(64, sentinel);
    lilv_instance_connect_port(instance.get(), 1, output.data());
    lilv_instance_activate(instance.get());
    lilv_instance_run(instance.get(), 64);
    EXPECT_EQ(std::bit_cast<uint32_t>(output[63]), 0x31B13131u);

    float time = 10.0f;
    lilv_instance_connect_port(instance.get(), 0, &time);
    lilv_instance_connect_port(instance.get(), 1, nullptr);
    for (int i = 0; i < 4; ++i) {
        lilv_instance_run(instance.get(), 64);
    }
    lilv_instance_connect_port(instance.get(), 1, output.data());
    std::fill(output.begin(), output.end(), sentinel);
    lilv_instance_run(instance.get(), 64);
    for (float sample : output) {
        ASSERT_EQ(sample, 1.0f);
    }

    // The time port unconnected between runs: its default applies again.
    lilv_instance_connect_port(instance.get(), 0, nullptr);
    lilv_instance_run(instance.get(), 64);
    EXPECT_EQ(std::bit_cast<uint32_t>(output[63]), 0x31B13131u);
}

// Whether the port has the class, through lilv.
bool portIs(const Bundle& bundle, const char* uri, uint32_t index, const char* portClass) {
    const LilvPlugin* plugin = bundle.plugin(uri);
    if (plugin == nullptr) {
        return false;
    }
    LilvNode* node = lilv_new_uri(bundle.world(), portClass);
    const bool result =
        lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, index), node) ||
        lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, index), node);
    lilv_node_free(node);
    return result;
}

// Quorvale's output is a plain audio port, which every host connects; a pin
// whose facts ask for cv (the probe's output) is a CV port the host may leave
// unconnected. The adapter drives both the same way (the runs above and the
// probe's below).
TEST(Lv2Quorvale, OutputIsAnAudioPortUnlessTheFactsAskForCv) {
    EXPECT_TRUE(portIs(quorvaleBundle(), quorvaleUri, 1, LILV_URI_AUDIO_PORT));
    EXPECT_FALSE(portIs(quorvaleBundle(), quorvaleUri, 1, LILV_URI_CV_PORT));
    EXPECT_FALSE(portIs(quorvaleBundle(), quorvaleUri, 1, LV2_CORE__connectionOptional));
    EXPECT_TRUE(portIs(probeBundle(), probeUri, 2, LILV_URI_CV_PORT));
    EXPECT_FALSE(portIs(probeBundle(), probeUri, 2, LILV_URI_AUDIO_PORT));
    EXPECT_TRUE(portIs(probeBundle(), probeUri, 2, LV2_CORE__connectionOptional));
}

// Instances share nothing: two at different times, run in turns.
TEST(Lv2Quorvale, SeveralInstancesKeepTheirOwnValues) {
    Instance first = instantiate(quorvaleBundle(), quorvaleUri);
    Instance second = instantiate(quorvaleBundle(), quorvaleUri);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    float firstTime = 0.01f;
    float secondTime = 1.0f;
    std::vector<float> firstOut(32);
    std::vector<float> secondOut(32);
    lilv_instance_connect_port(first.get(), 0, &firstTime);
    lilv_instance_connect_port(first.get(), 1, firstOut.data());
    lilv_instance_connect_port(second.get(), 0, &secondTime);
    lilv_instance_connect_port(second.get(), 1, secondOut.data());
    lilv_instance_activate(first.get());
    lilv_instance_activate(second.get());
    for (int block = 0; block < 6; ++block) {
        if (block == 3) {
            secondTime = 10.0f;
        }
        lilv_instance_run(first.get(), 32);
        lilv_instance_run(second.get(), 32);
        EXPECT_EQ(firstOut[31], 0.25f) << block;
        EXPECT_EQ(secondOut[31], block < 3 ? 0.75f : 1.0f) << block;
    }
}

// The panner's ports: 0 Signal, 1 Pan, 2 Left, 3 Right.
struct PannerBuffers {
    std::vector<float> signal;
    float pan = 0.0f;
    std::vector<float> left;
    std::vector<float> right;

    explicit PannerBuffers(size_t frames) : signal(frames), left(frames), right(frames) {
        for (size_t i = 0; i < frames; ++i) {
            signal[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        }
    }
};

Instance connectedPanner(PannerBuffers& buffers) {
    Instance instance = instantiate(pannerBundle(), pannerUri);
    if (instance) {
        lilv_instance_connect_port(instance.get(), 0, buffers.signal.data());
        lilv_instance_connect_port(instance.get(), 1, &buffers.pan);
        lilv_instance_connect_port(instance.get(), 2, buffers.left.data());
        lilv_instance_connect_port(instance.get(), 3, buffers.right.data());
        lilv_instance_activate(instance.get());
    }
    return instance;
}

// The panner under LV2 gives the native library's bits, block by block, with
// pan changes that make it glide; a run longer than the adapter's largest
// block gives the same bits as the same samples in short runs.
TEST(Lv2Panner, MatchesTheNativeLibraryAndLongRunsMatchShortOnes) {
    constexpr uint32_t blockSize = 64;
    const std::vector<float> pans = {0.0f, -1.0f, -1.0f, 0.5f, 0.5f, 1.0f, 0.25f, 0.25f};
    PannerBuffers buffers(blockSize);
    Instance instance = connectedPanner(buffers);
    ASSERT_NE(instance, nullptr);
    NativeRun native(PANNER_LIBRARY, "Example Panner", blockSize);
    for (size_t block = 0; block < pans.size(); ++block) {
        buffers.pan = pans[block];
        lilv_instance_run(instance.get(), blockSize);
        EXPECT_TRUE(sameBits(buffers.left, native.block(1, pans[block], buffers.signal, 0)))
            << "block " << block;
    }

    constexpr uint32_t frames = 10000;
    PannerBuffers whole(frames);
    PannerBuffers pieces(frames);
    Instance wholeInstance = connectedPanner(whole);
    Instance piecesInstance = connectedPanner(pieces);
    ASSERT_NE(wholeInstance, nullptr);
    ASSERT_NE(piecesInstance, nullptr);
    whole.pan = pieces.pan = -0.5f;
    lilv_instance_run(wholeInstance.get(), frames);
    for (uint32_t offset = 0; offset < frames; offset += 1000) {
        lilv_instance_connect_port(piecesInstance.get(), 0, pieces.signal.data() + offset);
        lilv_instance_connect_port(piecesInstance.get(), 2, pieces.left.data() + offset);
        lilv_instance_connect_port(piecesInstance.get(), 3, pieces.right.data() + offset);
        lilv_instance_run(piecesInstance.get(), 1000);
    }
    EXPECT_TRUE(sameBits(whole.left, pieces.left));
    EXPECT_TRUE(sameBits(whole.right, pieces.right));
}

// An input and an output sharing one buffer (either output) give the same
// bits as separate buffers, in a run of one block and in one the adapter
// cuts into several.
TEST(Lv2Panner, InPlaceBuffersGiveTheSameBits) {
    for (const auto& [frames, sharedPort] :
         {std::pair{256u, 2u}, std::pair{256u, 3u}, std::pair{10000u, 2u}}) {
        SCOPED_TRACE("signal shared with port " + std::to_string(sharedPort) + ", " +
                     std::to_string(frames) + " frames");
        PannerBuffers separate(frames);
        PannerBuffers inPlace(frames);
        Instance reference = connectedPanner(separate);
        Instance shared = connectedPanner(inPlace);
        ASSERT_NE(reference, nullptr);
        ASSERT_NE(shared, nullptr);
        std::vector<float>& sharedOutput = sharedPort == 2 ? inPlace.left : inPlace.right;
        sharedOutput = inPlace.signal;
        lilv_instance_connect_port(shared.get(), 0, sharedOutput.data());
        for (const float pan : {0.3f, -0.8f}) {
            separate.pan = inPlace.pan = pan;
            lilv_instance_run(reference.get(), frames);
            lilv_instance_run(shared.get(), frames);
            EXPECT_TRUE(sameBits(inPlace.left, separate.left));
            EXPECT_TRUE(sameBits(inPlace.right, separate.right));
            // The host refills its buffer with the next input.
            sharedOutput = separate.signal;
        }
    }

    // Buffers that become shared between two runs of the same length.
    constexpr uint32_t frames = 256;
    PannerBuffers separate(frames);
    PannerBuffers changing(frames);
    Instance reference = connectedPanner(separate);
    Instance instance = connectedPanner(changing);
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(instance, nullptr);
    separate.pan = changing.pan = -0.4f;
    lilv_instance_run(reference.get(), frames);
    lilv_instance_run(instance.get(), frames);
    changing.left = changing.signal;
    lilv_instance_connect_port(instance.get(), 0, changing.left.data());
    lilv_instance_run(reference.get(), frames);
    lilv_instance_run(instance.get(), frames);
    EXPECT_TRUE(sameBits(changing.left, separate.left));
    EXPECT_TRUE(sameBits(changing.right, separate.right));
}

// An output buffer that overlaps the input's one sample later or earlier (one
// host buffer, offset by a sample): the input is read as the host put it, so
// the outputs are those of separate buffers.
TEST(Lv2Panner, OverlappingBuffersReadTheInputIntact) {
    constexpr uint32_t frames = 256;
    for (const int shift : {1, -1}) {
        SCOPED_TRACE("Left starts " + std::to_string(shift) + " sample(s) after Signal");
        PannerBuffers separate(frames);
        PannerBuffers overlapping(frames);
        Instance reference = connectedPanner(separate);
        Instance instance = connectedPanner(overlapping);
        ASSERT_NE(reference, nullptr);
        ASSERT_NE(instance, nullptr);
        std::vector<float> shared(frames + 1);
        float* const signal = shared.data() + (shift > 0 ? 0 : 1);
        float* const left = signal + shift;
        lilv_instance_connect_port(instance.get(), 0, signal);
        lilv_instance_connect_port(instance.get(), 2, left);
        for (const float pan : {0.3f, -0.8f}) {
            separate.pan = overlapping.pan = pan;
            std::copy(separate.signal.begin(), separate.signal.end(), signal);
            lilv_instance_run(reference.get(), frames);
            lilv_instance_run(instance.get(), frames);
            EXPECT_TRUE(sameBits(std::vector<float>(left, left + frames), separate.left));
            EXPECT_TRUE(sameBits(overlapping.right, separate.right));
        }
    }
}

// Ports left unconnected, the audio ones included (which the Turtle does not
// mark optional): no crash, silence from a missing input, the other output
// as with every port connected.
TEST(Lv2Panner, UnconnectedPortsAreSurvived) {
    constexpr uint32_t frames = 128;
    PannerBuffers reference(frames);
    PannerBuffers missing(frames);
    Instance full = connectedPanner(reference);
    Instance partial = connectedPanner(missing);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(partial, nullptr);
    reference.pan = missing.pan = 0.5f;
    lilv_instance_connect_port(partial.get(), 2, nullptr);
    lilv_instance_run(full.get(), frames);
    lilv_instance_run(partial.get(), frames);
    EXPECT_TRUE(sameBits(missing.right, reference.right));

    lilv_instance_connect_port(partial.get(), 0, nullptr);
    lilv_instance_connect_port(partial.get(), 1, nullptr);
    lilv_instance_connect_port(partial.get(), 2, missing.left.data());
    lilv_instance_run(partial.get(), frames);
    EXPECT_TRUE(sameBits(missing.left, std::vector<float>(frames, 0.0f)));
    EXPECT_TRUE(sameBits(missing.right, std::vector<float>(frames, 0.0f)));
}

// Every activation starts afresh: after deactivate and activate with a new
// pan position the first run gives what a new instance's first run gives
// (the position applies at once; a module kept from before would glide).
TEST(Lv2Panner, ReactivationStartsLikeANewInstance) {
    constexpr uint32_t frames = 128;
    PannerBuffers used(frames);
    PannerBuffers fresh(frames);
    Instance instance = connectedPanner(used);
    ASSERT_NE(instance, nullptr);
    used.pan = -1.0f;
    lilv_instance_run(instance.get(), frames);
    lilv_instance_deactivate(instance.get());
    used.pan = 1.0f;
    lilv_instance_activate(instance.get());
    lilv_instance_run(instance.get(), frames);

    fresh.pan = 1.0f;
    Instance reference = connectedPanner(fresh);
    ASSERT_NE(reference, nullptr);
    lilv_instance_run(reference.get(), frames);
    EXPECT_TRUE(sameBits(used.left, fresh.left));
    EXPECT_TRUE(sameBits(used.right, fresh.right));
}

// A control input left unconnected holds its default (pan 0, the centre):
// the outputs are those of the port connected at 0.
TEST(Lv2Panner, AnUnconnectedControlHoldsItsDefault) {
    constexpr uint32_t frames = 128;
    PannerBuffers reference(frames);
    PannerBuffers unconnected(frames);
    Instance centred = connectedPanner(reference);
    Instance instance = connectedPanner(unconnected);
    ASSERT_NE(centred, nullptr);
    ASSERT_NE(instance, nullptr);
    reference.pan = 0.0f;
    unconnected.pan = -1.0f; // never read
    lilv_instance_connect_port(instance.get(), 1, nullptr);
    for (int run = 0; run < 2; ++run) {
        lilv_instance_run(centred.get(), frames);
        lilv_instance_run(instance.get(), frames);
        EXPECT_TRUE(sameBits(unconnected.left, reference.left)) << "run " << run;
        EXPECT_TRUE(sameBits(unconnected.right, reference.right)) << "run " << run;
    }
}

// After deactivate every run writes silence, in one block or in several,
// until activate, after which the module renders again.
TEST(Lv2Panner, RunsAfterDeactivateAreSilent) {
    for (const uint32_t frames : {128u, 10000u}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        PannerBuffers buffers(frames);
        PannerBuffers fresh(frames);
        Instance instance = connectedPanner(buffers);
        ASSERT_NE(instance, nullptr);
        buffers.pan = fresh.pan = 0.5f;
        lilv_instance_run(instance.get(), frames);
        lilv_instance_deactivate(instance.get());
        std::fill(buffers.left.begin(), buffers.left.end(), sentinel);
        std::fill(buffers.right.begin(), buffers.right.end(), sentinel);
        lilv_instance_run(instance.get(), frames);
        EXPECT_TRUE(sameBits(buffers.left, std::vector<float>(frames, 0.0f)));
        EXPECT_TRUE(sameBits(buffers.right, std::vector<float>(frames, 0.0f)));

        lilv_instance_activate(instance.get());
        lilv_instance_run(instance.get(), frames);
        Instance reference = connectedPanner(fresh);
        ASSERT_NE(reference, nullptr);
        lilv_instance_run(reference.get(), frames);
        EXPECT_TRUE(sameBits(buffers.left, fresh.left));
    }
}

// An input unconnected after a run that had to copy it (it shared the left
// output's buffer) reads silence, not what was copied.
TEST(Lv2Panner, AnInputUnconnectedAfterAnInPlaceRunIsSilent) {
    constexpr uint32_t frames = 256;
    PannerBuffers buffers(frames);
    Instance instance = connectedPanner(buffers);
    ASSERT_NE(instance, nullptr);
    buffers.pan = 0.0f;
    buffers.left = buffers.signal;
    lilv_instance_connect_port(instance.get(), 0, buffers.left.data());
    lilv_instance_run(instance.get(), frames);
    ASSERT_NE(buffers.right[10], 0.0f) << "the shared input was not played";
    lilv_instance_connect_port(instance.get(), 0, nullptr);
    lilv_instance_run(instance.get(), frames);
    EXPECT_TRUE(sameBits(buffers.left, std::vector<float>(frames, 0.0f)));
    EXPECT_TRUE(sameBits(buffers.right, std::vector<float>(frames, 0.0f)));
}

// Port values become the int and bool payloads the pins take: an int rounded
// to nearest (ties to even), held inside the int range, NaN the default (3);
// a bool true above 0. The control outputs show what the module announced.
// The audio output is a CV port here, written as an audio port is.
TEST(Lv2Probe, ControlValuesBecomeIntAndBoolPayloads) {
    Instance instance = instantiate(probeBundle(), probeUri);
    ASSERT_NE(instance, nullptr);
    float count = 0.0f;
    float enabled = 0.0f;
    std::vector<float> out(8);
    float initial = -1.0f;
    float flag = -1.0f;
    lilv_instance_connect_port(instance.get(), 0, &count);
    lilv_instance_connect_port(instance.get(), 1, &enabled);
    lilv_instance_connect_port(instance.get(), 2, out.data());
    lilv_instance_connect_port(instance.get(), 3, &initial);
    lilv_instance_connect_port(instance.get(), 4, &flag);
    lilv_instance_activate(instance.get());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float count;
        float enabled;
        float expected;
    };
    const std::vector<Case> cases = {
        {2.0f, 1.0f, 1002.0f},        {2.4f, 1.0f, 1002.0f},         {2.5f, 0.0f, 2.0f},
        {3.5f, 0.0f, 4.0f},           {-2.6f, 0.1f, 997.0f},         {nan, -1.0f, 3.0f},
        {1e10f, 0.0f, 2147483648.0f}, {-1e10f, nan, -2147483648.0f}, {7.0f, 0.5f, 1007.0f}};
    for (const Case& c : cases) {
        count = c.count;
        enabled = c.enabled;
        lilv_instance_run(instance.get(), 8);
        EXPECT_EQ(out[7], c.expected) << "count " << c.count << ", enabled " << c.enabled;
    }
    EXPECT_EQ(initial, 42.0f);
    EXPECT_EQ(flag, 1.0f);
}

// A port found by its symbol, as a host finds it in the Turtle.
uint32_t portIndex(const Bundle& bundle, const LilvPlugin* plugin, const char* symbol) {
    LilvNode* node = lilv_new_string(bundle.world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    EXPECT_NE(port, nullptr) << symbol;
    return port == nullptr ? UINT32_MAX : lilv_port_get_index(plugin, port);
}

bool hasProperty(const Bundle& bundle, const LilvPlugin* plugin, uint32_t index,
                 const char* property) {
    LilvNode* node = lilv_new_uri(bundle.world(), property);
    const bool has =
        lilv_port_has_property(plugin, lilv_plugin_get_port_by_index(plugin, index), node);
    lilv_node_free(node);
    return has;
}

// Pin ids 0, 2 and 3 are the ports 0, 1 and 2, in the Turtle as in the
// binary, and each control output shows its own pin's value; the int output
// is lv2:integer.
TEST(Lv2Probe, GappedPinIdsBecomeConsecutivePorts) {
    const LilvPlugin* plugin = probeBundle().plugin("urn:test:lv2gapped");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), 3u);
    const uint32_t value = portIndex(probeBundle(), plugin, "value");
    const uint32_t whole = portIndex(probeBundle(), plugin, "whole");
    const uint32_t half = portIndex(probeBundle(), plugin, "half");
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(whole, 1u);
    EXPECT_EQ(half, 2u);
    EXPECT_TRUE(hasProperty(probeBundle(), plugin, 1, LV2_CORE__integer));
    EXPECT_FALSE(hasProperty(probeBundle(), plugin, 2, LV2_CORE__integer));

    Instance instance = instantiate(probeBundle(), "urn:test:lv2gapped");
    ASSERT_NE(instance, nullptr);
    float ports[3] = {0.0f, -1.0f, -1.0f};
    for (const uint32_t index : {value, whole, half}) {
        ASSERT_LT(index, 3u);
        lilv_instance_connect_port(instance.get(), index, &ports[index]);
    }
    lilv_instance_activate(instance.get());
    for (const float v : {2.5f, -3.0f, 0.25f}) {
        ports[value] = v;
        lilv_instance_run(instance.get(), 16);
        EXPECT_EQ(ports[whole], std::round(v * 10.0f)) << "Value " << v;
        EXPECT_EQ(ports[half], v / 2.0f) << "Value " << v;
    }
}

// The counting probe's ports: 0 In, 1 Level, 2 Out, 3 Events, 4 Longest.
struct CounterPorts {
    std::vector<float> in;
    float level = 5.0f;
    std::vector<float> out;
    float events = -1.0f;
    float longest = -1.0f;

    explicit CounterPorts(size_t frames) : in(frames, 0.25f), out(frames, sentinel) {}
    void connect(LilvInstance* instance) {
        lilv_instance_connect_port(instance, 0, in.data());
        lilv_instance_connect_port(instance, 1, &level);
        lilv_instance_connect_port(instance, 2, out.data());
        lilv_instance_connect_port(instance, 3, &events);
        lilv_instance_connect_port(instance, 4, &longest);
    }
};

// A run longer than the adapter's largest block reaches the module as blocks
// of at most 4096 samples, and a control change as one event, in the first;
// the module's sleep between changes leaves its held value in every sample.
TEST(Lv2Probe, LongRunsSendEachChangeOnceInBlocksOfAtMost4096) {
    constexpr uint32_t frames = 10000;
    Instance instance = instantiate(probeBundle(), "urn:test:lv2counter");
    ASSERT_NE(instance, nullptr);
    CounterPorts ports(frames);
    ports.connect(instance.get());
    lilv_instance_activate(instance.get());
    const struct {
        float level;
        float events; // value events the module has received so far
    } runs[] = {{5.0f, 1.0f}, {7.0f, 2.0f}, {7.0f, 2.0f}, {1.5f, 3.0f}};
    for (const auto& [level, events] : runs) {
        SCOPED_TRACE("level " + std::to_string(level));
        ports.level = level;
        std::fill(ports.out.begin(), ports.out.end(), sentinel);
        lilv_instance_run(instance.get(), frames);
        EXPECT_EQ(ports.events, events);
        EXPECT_EQ(ports.longest, 4096.0f);
        EXPECT_TRUE(sameBits(ports.out, std::vector<float>(frames, level)));
    }
}

// A sleeping module woken by an input that moves renders nothing (its output
// does not stream): every output sample still holds its last value, whatever
// the host's buffer held before the run.
TEST(Lv2Probe, AModuleWokenByItsInputHoldsItsOutput) {
    constexpr uint32_t frames = 64;
    Instance instance = instantiate(probeBundle(), "urn:test:lv2counter");
    ASSERT_NE(instance, nullptr);
    CounterPorts ports(frames);
    ports.connect(instance.get());
    lilv_instance_activate(instance.get());
    for (int run = 0; run < 3; ++run) {
        lilv_instance_run(instance.get(), frames);
    }
    ASSERT_TRUE(sameBits(ports.out, std::vector<float>(frames, 5.0f)));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("moving run " + std::to_string(run));
        for (uint32_t i = 0; i < frames; ++i) {
            ports.in[i] = static_cast<float>(std::sin(0.1 * (run * 64.0 + i)));
        }
        std::fill(ports.out.begin(), ports.out.end(), sentinel);
        lilv_instance_run(instance.get(), frames);
        EXPECT_TRUE(sameBits(ports.out, std::vector<float>(frames, 5.0f)));
    }
    EXPECT_EQ(ports.events, 1.0f);
}

} // namespace

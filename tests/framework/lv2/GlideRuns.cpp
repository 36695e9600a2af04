/*
 * Runs the glide module over one input two ways, through the native test host and through lilv,
 * for sameBits to compare. Both split the input into whole blocks, so trailing samples short of a
 * block are dropped, and both return the outputs in order.
 */
#include "GlideRuns.h"

#include "ModuleLibrary.h"
#include "MpTestHost.h"

#include <lilv/lilv.h>

#include <algorithm>
#include <bit>

std::vector<float> glideOnTestHost(double rate, const std::vector<float>& input, float seconds,
                                   int32_t blockSize) {
    mphost::ModuleLibrary library(GLIDE_LIBRARY);
    MpTestHost host(blockSize);
    // The rate is set before activate, where the module reads it.
    host.sampleRate = rate;
    host.create(*library.factory(), u"Test Glide");
    host.audioInput(0, input);
    host.audioOutput(2);
    host.activate();
    host.initialUpdate();
    host.setValue(1, seconds);
    host.runBlocks(static_cast<int64_t>(input.size()) / blockSize);
    return host.output(2);
}

std::vector<float> glideUnderLilv(double rate, const std::vector<float>& input, float seconds,
                                  int32_t blockSize) {
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, GLIDE_BUNDLE);
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, "urn:test:glide");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    std::vector<float> output;
    // A missing plugin gives no instance and an empty output, which sameBits then reports as a
    // size mismatch.
    LilvInstance* instance = plugin ? lilv_plugin_instantiate(plugin, rate, nullptr) : nullptr;
    EXPECT_NE(instance, nullptr);
    if (instance != nullptr) {
        const auto length = static_cast<size_t>(blockSize);
        std::vector<float> in(length);
        std::vector<float> out(length);
        float time = seconds;
        lilv_instance_connect_port(instance, 0, in.data());
        lilv_instance_connect_port(instance, 1, &time);
        lilv_instance_connect_port(instance, 2, out.data());
        lilv_instance_activate(instance);
        // The ports stay on the same three buffers; each block copies its slice of input in, runs,
        // and appends that block's output.
        for (size_t b = 0; b < input.size() / length; ++b) {
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(b * length), length,
                        in.begin());
            lilv_instance_run(instance, static_cast<uint32_t>(blockSize));
            output.insert(output.end(), out.begin(), out.end());
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
    return output;
}

::testing::AssertionResult sameBits(const std::vector<float>& actual,
                                    const std::vector<float>& expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " samples instead of " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        // Comparing bit patterns, unlike ==, counts a NaN equal to the same NaN and tells +0 from
        // -0.
        if (std::bit_cast<uint32_t>(actual[i]) != std::bit_cast<uint32_t>(expected[i])) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << actual[i] << ", expected " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

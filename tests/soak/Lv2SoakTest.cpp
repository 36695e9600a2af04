// The LV2 plug-in made and destroyed 10,000 times through its descriptor
// (instantiate, connect_port, activate, run, deactivate, cleanup), and lilv
// creating a world, loading the bundle, instantiating the plug-in and freeing
// it all again, over and over: afterwards the process holds no more heap,
// resident memory, file descriptors or mappings than after the first cycles.
#include "ProcessFigures.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <string>

namespace {

constexpr const char* quorvaleUri = "urn:mpmodule:Quorvale:Tarnwick%20Quorvale";
const std::string binary = std::string(QUORVALE_BUNDLE) + "Quorvale.so";

// Port 0 is the time in seconds, port 1 the output.
float runOnce(const LV2_Descriptor* descriptor) {
    LV2_Handle handle = descriptor->instantiate(descriptor, 48000.0, QUORVALE_BUNDLE, nullptr);
    if (handle == nullptr) {
        ADD_FAILURE() << "instantiate failed";
        return 0.0f;
    }
    float seconds = 0.5f;
    std::array<float, 64> output{};
    descriptor->connect_port(handle, 0, &seconds);
    descriptor->connect_port(handle, 1, output.data());
    descriptor->activate(handle);
    descriptor->run(handle, 64);
    descriptor->run(handle, 64);
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    return output[63];
}

TEST(Lv2Soak, InstantiateAndCleanupOverAndOverKeepsNothing) {
    const long cycles = soak::soakCycles(10000);
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    const float expected = runOnce(descriptor);
    ASSERT_TRUE(std::isfinite(expected) && expected != 0.0f) << expected;
    for (int i = 0; i < 9; ++i) {
        runOnce(descriptor);
    }
    const soak::ProcessFigures before = soak::measureProcess();
    for (long i = 0; i < cycles; ++i) {
        ASSERT_EQ(runOnce(descriptor), expected) << "cycle " << i;
    }
    const soak::ProcessFigures after = soak::measureProcess();
    EXPECT_EQ(soak::growth(before, after, cycles, 8), "");
    dlclose(library);
}

// A world of its own with the bundle loaded, the plug-in instantiated (lilv
// opens its binary) and run, and everything freed.
float lilvCycle() {
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, QUORVALE_BUNDLE);
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, quorvaleUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    float last = 0.0f;
    LilvInstance* instance = plugin ? lilv_plugin_instantiate(plugin, 48000.0, nullptr) : nullptr;
    if (instance == nullptr) {
        ADD_FAILURE() << "lilv found or instantiated no plug-in";
    } else {
        float seconds = 0.5f;
        std::array<float, 64> output{};
        lilv_instance_connect_port(instance, 0, &seconds);
        lilv_instance_connect_port(instance, 1, output.data());
        lilv_instance_activate(instance);
        lilv_instance_run(instance, 64);
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        last = output[63];
    }
    lilv_node_free(uri);
    lilv_world_unload_bundle(world, bundle);
    lilv_node_free(bundle);
    lilv_world_free(world);
    return last;
}

TEST(Lv2Soak, LilvLoadsAndFreesItsWorldOverAndOverKeepingNothing) {
    const long cycles = soak::soakCycles(10000);
    const float expected = lilvCycle();
    ASSERT_TRUE(std::isfinite(expected) && expected != 0.0f) << expected;
    EXPECT_FALSE(soak::isMapped(binary)) << "the plug-in's binary stayed mapped";
    for (int i = 0; i < 9; ++i) {
        lilvCycle();
    }
    const soak::ProcessFigures before = soak::measureProcess();
    for (long i = 0; i < cycles; ++i) {
        ASSERT_EQ(lilvCycle(), expected) << "cycle " << i;
    }
    const soak::ProcessFigures after = soak::measureProcess();
    EXPECT_FALSE(soak::isMapped(binary));
    EXPECT_EQ(soak::growth(before, after, cycles, 8), "");
}

} // namespace

// The library opened with dlopen, used and closed with dlclose 10,000 times,
// as a host that rescans its plug-ins or adds and removes modules all evening
// does: afterwards the process holds no more heap, resident memory, file
// descriptors or mappings than after the first cycles, and the library is
// really unmapped after each dlclose.
#include "IMpFactory.h"
#include "IMpPlugin.h"
#include "MpEntry.h"
#include "MpResult.h"
#include "MpTimedEvent.h"
#include "ProcessFigures.h"
#include "RecordingHost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// One dlopen, use and dlclose; the output sample of the first block.
float cycleOnce() {
    void* library = dlopen(QUORVALE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << dlerror();
        return 0.0f;
    }
    auto entry = reinterpret_cast<MpGetFactoryFunction>(dlsym(library, "MP_GetFactory"));
    void* out = nullptr;
    float first = 0.0f;
    if (entry == nullptr || entry(&out) != mpOk) {
        ADD_FAILURE() << "no factory";
    } else {
        auto* factory = static_cast<gmpi::IMpFactory*>(out);
        mphost::RecordingHost host(64, 16);
        void* made = nullptr;
        EXPECT_EQ(factory->createModule(u"Tarnwick Quorvale", 0, &host, &made), mpOk);
        if (made != nullptr) {
            auto* module = static_cast<gmpi::IMpPlugin*>(made);
            std::array<float, 64> samples{};
            module->assignBuffer(1, samples.data());
            module->activate();
            const float seconds = 0.5f;
            MpTimedEvent events[2] = {};
            events[0] = {0, evInitialUpdate, 0, 0, {}, nullptr, &events[1]};
            events[1] = {0, evPinValue, 0, 4, {}, &seconds, nullptr};
            module->processBlock(64, events);
            first = samples[0];
            module->processBlock(64, nullptr);
            EXPECT_EQ(module->Release(), 0);
        }
    }
    EXPECT_EQ(dlclose(library), 0);
    return first;
}

TEST(LibrarySoak, OpenUseAndCloseOverAndOverKeepsNothing) {
    const long cycles = soak::soakCycles(10000);
    const float expected = cycleOnce();
    ASSERT_NE(expected, 0.0f);
    ASSERT_FALSE(soak::isMapped(QUORVALE_LIBRARY)) << "dlclose left the library mapped";
    for (int i = 0; i < 9; ++i) {
        cycleOnce();
    }
    const soak::ProcessFigures before = soak::measureProcess();
    for (long i = 0; i < cycles; ++i) {
        const float got = cycleOnce();
        ASSERT_EQ(got, expected) << "cycle " << i;
    }
    const soak::ProcessFigures after = soak::measureProcess();
    EXPECT_FALSE(soak::isMapped(QUORVALE_LIBRARY));
    EXPECT_EQ(soak::growth(before, after, cycles, 8), "");
}

} // namespace

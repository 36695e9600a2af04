// Identity, counting and the host reference of a module instance.
#include "MpResult.h"
#include "TraceModule.h"

#include <gtest/gtest.h>

namespace {

using namespace fwtest;

MpGuid withLastByte(MpGuid g, uint8_t b) {
    g.data4[7] = b;
    return g;
}

// Counts references as the test goes: 0 after construction, 1 after AddRef, then one more for each
// accepted QueryInterface, so 3 after two accepted queries. Refused queries and a null out pointer
// leave the count at 3.
TEST(ModuleIdentity, QueryInterfaceAcceptsOnlyItsTwoIdentifiers) {
    Trace trace;
    TraceHost host(trace);
    auto* module = new TraceModule(&host, trace);
    EXPECT_EQ(module->count(), 0);
    EXPECT_EQ(module->AddRef(), 1);

    void* asUnknown = nullptr;
    void* asPlugin = nullptr;
    EXPECT_EQ(module->QueryInterface(gmpi::MP_IID_UNKNOWN, &asUnknown), mpOk);
    EXPECT_EQ(module->QueryInterface(gmpi::MP_IID_PLUGIN, &asPlugin), mpOk);
    // Both accepted identifiers hand back the same address, the module seen through its IMpPlugin
    // base, so the two views compare equal.
    EXPECT_EQ(asUnknown, static_cast<void*>(static_cast<gmpi::IMpPlugin*>(module)));
    EXPECT_EQ(asUnknown, asPlugin);
    EXPECT_EQ(module->count(), 3);

    // The last two entries each differ from an accepted identifier in their last byte only, so a
    // comparison that skips any byte would let them through.
    const MpGuid refused[] = {gmpi::MP_IID_FACTORY, MP_IID_MODULE_HOST,
                              withLastByte(gmpi::MP_IID_PLUGIN, 0xE5),
                              withLastByte(gmpi::MP_IID_UNKNOWN, 0x00)};
    for (const MpGuid& iid : refused) {
        // The out pointer starts non-null so the check below shows that a refusal writes nullptr
        // rather than leaving the old value.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(module->QueryInterface(iid, &out), mpUnsupported);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(module->count(), 3);
    EXPECT_EQ(module->QueryInterface(gmpi::MP_IID_UNKNOWN, nullptr), mpFailed);

    // The host is released once, only when the last reference goes, and its services are queried
    // once in the module's lifetime.
    EXPECT_EQ(module->Release(), 2);
    EXPECT_EQ(module->Release(), 1);
    EXPECT_EQ(host.releaseCalls, 0);
    EXPECT_EQ(module->Release(), 0);
    EXPECT_EQ(host.servicesQueries, 1);
    EXPECT_EQ(host.releaseCalls, 1);
    EXPECT_EQ(host.addRefCalls, 0) << "the library never adds to the host's count";
    EXPECT_EQ(host.references, 1);
}

TEST(ModuleIdentity, BaseOperationsChangeNothing) {
    Trace trace;
    TraceHost host(trace);
    auto* module = new TraceModule(&host, trace);
    module->AddRef();
    MpBase* base = module;
    // The qualified call skips TraceModule's override and runs MpBase's own activate, so the
    // module stays unactivated for the block below.
    EXPECT_EQ(base->MpBase::activate(), mpOk);
    EXPECT_EQ(base->acceptMessage(1, 2, 3), mpOk);
    base->pinMessageHook(0, nullptr, 0);
    module->processBlock(64, nullptr);
    EXPECT_EQ(trace, Trace{"requestSleep"}) << "before activate a full block renders nothing";
    EXPECT_EQ(module->rendered, 0);
    module->Release();
}

} // namespace

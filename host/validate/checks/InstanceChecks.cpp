// instance-*: identity, reference counting and the instance's use of the
// host's interface.
#include "MpResult.h"
#include "RecordingHost.h"
#include "checks/Catalogue.h"
#include "session/CheckSupport.h"
#include "session/Session.h"

namespace mpvalidate {

namespace {

// The count as AddRef and Release report it; leaves it unchanged.
int32_t countOf(gmpi::IMpPlugin* plugin) {
    // AddRef then Release returns the count before the pair. For example, at 2, AddRef gives 3 and
    // Release reports 2.
    plugin->AddRef();
    return plugin->Release();
}

// For each module, the two accepted interfaces must return mpOk, the instance's own address and
// one more reference. The refused ones must write null, return mpUnsupported and leave the count
// alone. Every reference taken is then released.
CheckResult identity(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    for (const ModuleDescription& module : context.modules) {
        mphost::RecordingHost host(64);
        gmpi::IMpPlugin* plugin = createInstance(loaded.factory, module, host);
        // Starts at the 1 a new instance holds and gains one per accepted query: 2 after
        // IMpUnknown, 3 after IMpPlugin.
        int32_t expected = 1;
        for (const MpGuid* accepted : {&gmpi::MP_IID_UNKNOWN, &gmpi::MP_IID_PLUGIN}) {
            const char* name = accepted == &gmpi::MP_IID_UNKNOWN ? "IMpUnknown" : "IMpPlugin";
            void* out = nullptr;
            const int32_t code = plugin->QueryInterface(*accepted, &out);
            require(code == mpOk,
                    std::string("QueryInterface(") + name + ") returned " + std::to_string(code));
            // Compared as void*, so an interface located at another offset inside the object
            // fails.
            require(out == static_cast<void*>(plugin),
                    std::string("QueryInterface(") + name +
                        ") handed out another address than the instance's own");
            ++expected;
            const int32_t count = countOf(plugin);
            require(count == expected, std::string("after QueryInterface(") + name +
                                           ") the count is " + std::to_string(count) +
                                           ", expected " + std::to_string(expected));
        }
        for (const auto& r : refusedInterfaces("IMpPlugin", gmpi::MP_IID_PLUGIN, "IMpFactory",
                                               gmpi::MP_IID_FACTORY)) {
            // out starts non-null, so a refusal that leaves it untouched is caught.
            void* out = outSentinel;
            const int32_t code = plugin->QueryInterface(r.iid, &out);
            require(out == nullptr,
                    "QueryInterface(" + r.name + ") refused but did not write null to out");
            require(code == mpUnsupported, std::string("QueryInterface(") + r.name + ") returned " +
                                               std::to_string(code) + ", expected mpUnsupported");
            // The count is re-read after each refusal, so one refused query that adds a reference
            // fails at once.
            const int32_t count = countOf(plugin);
            require(count == expected, std::string("a refused QueryInterface(") + r.name +
                                           ") changed the count to " + std::to_string(count));
        }
        // Releases the creation reference plus one per accepted query, three in all, bringing the
        // instance to 0.
        while (expected-- > 0) {
            plugin->Release();
        }
    }
    return {};
}

// Walks the count up to 4 and back to 1, checking each return against the table. Then the final
// Release must return 0 and be the only one that releases the host.
CheckResult refCount(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    for (const ModuleDescription& module : context.modules) {
        mphost::RecordingHost host(64);
        gmpi::IMpPlugin* plugin = createInstance(loaded.factory, module, host);
        // Each pair is {direction, the count that call must return}, starting from the 1 of
        // creation.
        const int32_t steps[][2] = {{+1, 2}, {+1, 3}, {+1, 4}, {-1, 3}, {-1, 2}, {-1, 1}};
        for (const auto& step : steps) {
            const int32_t got = step[0] > 0 ? plugin->AddRef() : plugin->Release();
            require(got == step[1], std::string(step[0] > 0 ? "AddRef" : "Release") + " returned " +
                                        std::to_string(got) + ", expected " +
                                        std::to_string(step[1]) +
                                        " (a new instance must start at 1)");
        }
        // At a count of 1 the instance is still alive, so its host reference must not yet be given
        // back.
        require(host.releaseCalls == 0, "the instance released the host before its last Release");
        const int32_t last = plugin->Release();
        require(last == 0, "the last Release returned " + std::to_string(last) + ", expected 0");
        // One host Release right after the count reaches 0 is taken as the sign that the instance
        // was destroyed.
        require(host.releaseCalls == 1,
                "the last Release did not destroy the instance (the host interface was not "
                "given back)");
    }
    return {};
}

// Runs four 64-sample blocks, the first with start events. While alive the instance must have
// asked for IMpModuleHost once and never called the host's AddRef or Release. On destruction it
// must release the host once and leave references at 1.
CheckResult hostReference(const CheckContext& context) {
    for (const ModuleDescription& module : context.modules) {
        Session session(context, module, 64);
        mphost::RecordingHost& host = session.host;
        // Checked before any block, so the query must come during creation and setup.
        require(host.servicesQueries == 1, "the instance asked for IMpModuleHost " +
                                               std::to_string(host.servicesQueries) +
                                               " times, expected once");
        EventList start = session.startEvents(0.5f);
        session.process(64, start, "block 1");
        for (int block = 2; block <= 4; ++block) {
            session.process(64, "block " + std::to_string(block));
        }
        require(host.addRefCalls == 0, "the instance called the host's AddRef " +
                                           std::to_string(host.addRefCalls) + " times");
        require(host.releaseCalls == 0, "the instance released the host while alive");
        // Asked again after processing, so a query made during a block also fails.
        require(host.servicesQueries == 1, "the instance asked for IMpModuleHost again");
        // release() hands back what the last Release returned, which must be 0.
        const int32_t last = session.release();
        require(last == 0, "the last Release returned " + std::to_string(last));
        require(host.releaseCalls == 1, "destroying the instance released the host " +
                                            std::to_string(host.releaseCalls) +
                                            " times, expected once");
        // The message gives the distance from 1. For example, references 3 reads "off by 2".
        require(host.references == 1, "the host's count is off by " +
                                          std::to_string(host.references - 1) +
                                          " after the instance is gone");
    }
    return {};
}

} // namespace

// Each entry gives the stable name, the one-line description shown with results, and the function
// run.
std::vector<CheckInfo> instanceChecks() {
    return {
        {"instance-identity",
         "IMpUnknown and IMpPlugin give the instance's own address; others null and mpUnsupported",
         identity},
        {"instance-refcount", "counts run from 1 up and down, and the last Release destroys",
         refCount},
        {"instance-host-reference",
         "IMpModuleHost asked for once, never added to, released exactly once at destruction",
         hostReference},
    };
}

} // namespace mpvalidate

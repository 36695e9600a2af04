// library-*: loading, exports, the factory object and its refusals, and
// repeated load/unload cycles.
#include "IMpPlugin.h"
#include "MpResult.h"
#include "RecordingHost.h"
#include "TextConversion.h"
#include "binary/LibraryExports.h"
#include "binary/StillLoaded.h"
#include "checks/Catalogue.h"
#include "session/CheckSupport.h"

#include <climits>
#include <string>
#include <vector>

namespace mpvalidate {

namespace {

// Loads the library through loadLibrary and asks only that the factory pointer it reports is
// non-null.
CheckResult load(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    require(loaded.factory != nullptr, "MP_GetFactory handed out no factory");
    return {};
}

// Walks every exported symbol once, noting MP_GetFactory, collecting every other name and
// remembering a stdcall-decorated form of the entry. The decorated-name test runs before the plain
// one. A library that exports only the decorated name therefore gets a message naming that name
// rather than a bare "not exported". A library exporting both passes the first test and then fails
// on the extra name.
CheckResult exports(const CheckContext& context) {
    std::string extra;
    bool entry = false;
    std::string decorated;
    for (const std::string& name : exportedSymbols(context.library)) {
        if (name == "MP_GetFactory") {
            entry = true;
        } else {
            // A decorated entry also lands here, since it is not equal to MP_GetFactory. Names are
            // joined with ", ": extra exports a and b give "a, b".
            extra += (extra.empty() ? "" : ", ") + name;
        }
        // The stdcall name of a 32-bit Windows entry exported without a .def file.
        if (name.rfind("_MP_GetFactory@", 0) == 0 || name.rfind("MP_GetFactory@", 0) == 0) {
            decorated = name;
        }
    }
    require(entry || decorated.empty(), "exports the decorated name " + decorated +
                                            " instead of MP_GetFactory, which the host looks up");
    require(entry, "MP_GetFactory is not exported");
    require(extra.empty(), "exports more than MP_GetFactory: " + extra);
    return {};
}

CheckResult factoryObject(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    void* again = nullptr;
    // The entry is called again directly, beside the call loadLibrary already made. The result
    // must be mpOk and the same pointer, so the library hands out a single factory object.
    const int32_t result = loaded.library->entry()(&again);
    require(result == mpOk && again == loaded.factory, "a second MP_GetFactory call returned " +
                                                           std::to_string(result) +
                                                           " and a different object");
    gmpi::IMpFactory* factory = loaded.factory;
    // Both identities must come back as mpOk with the factory's own address, not some other
    // pointer.
    for (const MpGuid* accepted : {&gmpi::MP_IID_UNKNOWN, &gmpi::MP_IID_FACTORY}) {
        void* out = nullptr;
        const int32_t code = factory->QueryInterface(*accepted, &out);
        require(code == mpOk && out == factory,
                std::string("QueryInterface(") +
                    (accepted == &gmpi::MP_IID_UNKNOWN ? "IMpUnknown" : "IMpFactory") +
                    ") returned " + std::to_string(code) +
                    (out == factory ? "" : " and not the factory's own address"));
    }
    // Each refused interface starts with out at outSentinel rather than null. A refusal that
    // leaves out untouched then fails just like one that writes a pointer.
    for (const auto& r :
         refusedInterfaces("IMpFactory", gmpi::MP_IID_FACTORY, "IMpPlugin", gmpi::MP_IID_PLUGIN)) {
        void* out = outSentinel;
        const int32_t code = factory->QueryInterface(r.iid, &out);
        require(code == mpUnsupported && out == nullptr,
                std::string("QueryInterface(") + r.name + ") returned " + std::to_string(code) +
                    (out == nullptr ? "" : " and left a pointer in out") +
                    "; expected mpUnsupported and null");
    }
    // The expected counts are fixed values, not live counts. Each of three AddRef calls must
    // return 16. Each of five Release calls must return 1, which is two more releases than
    // AddRefs. A factory that really counts and frees itself at zero fails either here or in the
    // describeSdk call that follows.
    for (int i = 0; i < 3; ++i) {
        const int32_t added = factory->AddRef();
        require(added == 16,
                "the factory's AddRef returned " + std::to_string(added) + ", expected 16");
    }
    for (int i = 0; i < 5; ++i) {
        const int32_t released = factory->Release();
        require(released == 1,
                "the factory's Release returned " + std::to_string(released) + ", expected 1");
    }
    // A call after the surplus releases shows the factory object is still usable.
    int32_t version = 0;
    char16_t text[64];
    require(factory->describeSdk(&version, 64, text) == mpOk,
            "the factory stopped working after Release calls");
    return {};
}

CheckResult describeSdk(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    constexpr int32_t room = 512;
    constexpr char16_t fill = 0xA5A5;
    // Room after each buffer, so that a write past the capacity lands in
    // memory the check owns and can see.
    constexpr int32_t slack = 256;
    // The first call gets all of room plus slack, filled with fill. The text's length can then be
    // found by scanning for its null. Any write at or beyond room shows up as a changed fill
    // character.
    std::vector<char16_t> full(room + slack, fill);
    // -12345 is a sentinel. The version must differ from it after this call, and every later call
    // must report the same version.
    int32_t version = -12345;
    int32_t code = loaded.factory->describeSdk(&version, room, full.data());
    require(code == mpOk, "describeSdk returned " + std::to_string(code));
    require(version != -12345, "describeSdk wrote no version");
    int32_t length = 0;
    while (length < room && full[static_cast<size_t>(length)] != 0) {
        ++length;
    }
    require(length < room, "describeSdk wrote no terminating null within its capacity");
    for (int32_t i = room; i < room + slack; ++i) {
        require(full[static_cast<size_t>(i)] == fill, "describeSdk wrote past its capacity");
    }
    // The capacities probe an exact fit, one short, the bare null and a half cut. With a
    // 10-character text they are 11, 10, 1 and 5, so kept is 10, 9, 0 and 4. The null must sit at
    // that index, and nothing from capacity up to capacity+slack may change. An empty text gives
    // 1, 0 and 1: the 0 is skipped and capacity 1 runs twice.
    std::vector<int32_t> capacities = {length + 1, length, 1};
    if (length >= 4) {
        capacities.push_back(length / 2);
    }
    for (int32_t capacity : capacities) {
        if (capacity < 1) {
            continue;
        }
        std::vector<char16_t> text(static_cast<size_t>(capacity + slack), fill);
        int32_t again = -12345;
        code = loaded.factory->describeSdk(&again, capacity, text.data());
        const std::string at = " with capacity " + std::to_string(capacity);
        require(code == mpOk, "describeSdk returned " + std::to_string(code) + at);
        require(again == version, "describeSdk reported another version" + at);
        // kept is how many characters fit before the null; each must match the same position of
        // the full text.
        const int32_t kept = std::min(length, capacity - 1);
        for (int32_t i = 0; i < kept; ++i) {
            require(text[static_cast<size_t>(i)] == full[static_cast<size_t>(i)],
                    "character " + std::to_string(i) + " differs from the full text" + at);
        }
        require(text[static_cast<size_t>(kept)] == 0,
                "no terminating null at position " + std::to_string(kept) + at);
        for (int32_t i = capacity; i < capacity + slack; ++i) {
            require(text[static_cast<size_t>(i)] == fill, "wrote past the buffer's capacity" + at);
        }
    }
    return {};
}

// Calls createModule and demands a refusal with null out and no host reference kept.
void expectRefusal(gmpi::IMpFactory* factory, const std::u16string& id, int32_t kind,
                   const std::string& what) {
    // A host is built for each call, so its references count reflects only this one createModule
    // call.
    mphost::RecordingHost host(64);
    void* out = outSentinel;
    const int32_t code = factory->createModule(id.c_str(), kind, &host, &out);
    // If an instance was created despite the expected refusal, it is released before the require
    // below fails, so it does not leak. outSentinel is excluded because it is not an object.
    if (code == mpOk && out != nullptr && out != outSentinel) {
        static_cast<gmpi::IMpUnknown*>(out)->Release();
    }
    require(code == mpUnsupported && out == nullptr,
            "createModule with " + what + " returned " + std::to_string(code) +
                (out == nullptr ? "" : " and did not leave null in out") +
                "; expected mpUnsupported and null");
    // After a refusal the host's count must be back at 1, so any AddRef the factory made on the
    // host without a matching Release shows here.
    require(host.references == 1, "createModule with " + what + " kept a host reference");
}

// Each module id is bent into near misses, and each must be refused with kind 0. Case changes
// touch only ASCII letters. For the id "Ab1" the variants are "AB1", "ab1", "aB1", "Ab1 ", "Ab1x",
// " Ab1", "", "A" and "Ab".
CheckResult idExact(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    for (const ModuleDescription& module : context.modules) {
        const std::u16string id = mphost::utf8ToUtf16(module.id);
        std::vector<std::u16string> variants;
        std::u16string upper = id;
        std::u16string lower = id;
        std::u16string swapped = id;
        for (size_t i = 0; i < id.size(); ++i) {
            const char16_t c = id[i];
            if (c >= u'a' && c <= u'z') {
                upper[i] = swapped[i] = static_cast<char16_t>(c - 32);
            } else if (c >= u'A' && c <= u'Z') {
                lower[i] = swapped[i] = static_cast<char16_t>(c + 32);
            }
        }
        // A case variant equal to the id itself is dropped; this happens when the id has no
        // letters to change. The exact id must not be among the strings that have to be refused.
        for (const std::u16string& v : {upper, lower, swapped}) {
            if (v != id) {
                variants.push_back(v);
            }
        }
        variants.push_back(id + u" ");
        variants.push_back(id + u"x");
        variants.push_back(u" " + id);
        // Adds every proper prefix, from the empty string up to one character short.
        for (size_t length = 0; length < id.size(); ++length) {
            variants.push_back(id.substr(0, length));
        }
        for (const std::u16string& variant : variants) {
            expectRefusal(loaded.factory, variant, 0,
                          "the id \"" + mphost::utf16ToUtf8(variant) + "\"");
        }
    }
    return {};
}

// Every module id is offered with kinds other than 0, including negatives and both int extremes,
// and each must be refused with null out and no host reference kept.
CheckResult instanceKinds(const CheckContext& context) {
    LoadedLibrary loaded = loadLibrary(context);
    for (const ModuleDescription& module : context.modules) {
        for (int32_t kind : {1, 2, -1, 100, INT_MAX, INT_MIN}) {
            expectRefusal(loaded.factory, mphost::utf8ToUtf16(module.id), kind,
                          quoted(module) + " and kind " + std::to_string(kind));
        }
    }
    return {};
}

// Creates an instance and returns it with the count checked to be 1.
gmpi::IMpPlugin* createCounted(gmpi::IMpFactory* factory, const ModuleDescription& module,
                               mphost::RecordingHost& host, const std::string& when) {
    // AddRef returning 2 shows a new instance starts with one reference. Release brings it back to
    // 1, so the caller owns exactly that one.
    gmpi::IMpPlugin* plugin = createInstance(factory, module, host, when);
    const int32_t added = plugin->AddRef();
    require(added == 2,
            when + ": a new instance's AddRef returned " + std::to_string(added) + ", expected 2");
    require(plugin->Release() == 1, when + ": Release after AddRef did not return 1");
    return plugin;
}

// Runs twelve cycles, each loading the library afresh. For each module, two instances share one
// host: the second is made through another load of the library. The second is released first, then
// the first, and the host's reference count is checked after each release.
CheckResult reload(const CheckContext& context) {
    constexpr int cycles = 12;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        std::string when = "load cycle ";
        when += std::to_string(cycle);
        LoadedLibrary loaded = loadLibrary(context);
        for (const ModuleDescription& module : context.modules) {
            mphost::RecordingHost host(32);
            // An instance holds one reference per host interface it took
            // (IMpModuleHost, and IMpAudioHost when it asks): count them.
            const int32_t none = host.references;
            gmpi::IMpPlugin* first = createCounted(loaded.factory, module, host, when);
            // held is what one instance took from the host. After the second instance goes the
            // count must drop by exactly held, and after the first it must drop back to none.
            const int32_t held = host.references - none;
            gmpi::IMpPlugin* second = nullptr;
            {
                // A second load of the same library, released while an
                // instance made through it is alive.
                LoadedLibrary again = loadLibrary(context);
                // again goes out of scope at the closing brace, releasing that load while second
                // is still alive. second is then driven and released, so an instance must keep
                // working after the handle it came from is gone.
                second = createCounted(again.factory, module, host, when);
            }
            // One block of 32 samples with a null event list exercises each instance before its
            // last Release.
            second->processBlock(32, nullptr);
            require(second->Release() == 0, when + ": the last Release did not return 0");
            require(host.references == none + held,
                    when + ": releasing one of two instances left " +
                        std::to_string(host.references - none) + " host references, expected " +
                        std::to_string(held));
            first->processBlock(32, nullptr);
            require(first->Release() == 0, when + ": the last Release did not return 0");
            require(host.references == none, when + ": " + std::to_string(host.references - none) +
                                                 " host references left after both instances");
        }
    }
    // Once every cycle's handles are gone the library should be unloaded. If the system still
    // holds it, the unload path went untested, so this is reported as a warning rather than a
    // failure.
    if (stillLoaded(std::filesystem::absolute(context.library))) {
        return {Status::Warn, "the library stays in memory after its last unload, so the "
                              "unload path was not exercised"};
    }
    return {};
}

} // namespace

std::vector<CheckInfo> libraryChecks() {
    return {
        {"library-load", "loads with immediate binding and MP_GetFactory hands out a factory", load,
         false},
        {"library-exports", "the library exports MP_GetFactory and nothing else", exports, false},
        {"library-factory",
         "one factory object that answers only IMpUnknown and IMpFactory, AddRef 16, Release 1",
         factoryObject, false},
        {"library-describe-sdk",
         "describeSdk cuts its text to the capacity with a null and never writes past it",
         describeSdk, false},
        {"library-id-exact",
         "ids in another letter case, with extra characters or as prefixes are refused with null",
         idExact},
        {"library-instance-kinds", "instance kinds other than 0 are refused with null out",
         instanceKinds},
        {"library-reload",
         "repeated load/unload cycles keep instance counts and host references balanced", reload},
    };
}

} // namespace mpvalidate

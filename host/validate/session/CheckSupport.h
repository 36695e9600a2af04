// Small helpers shared by the checks.
#pragma once

#include "IMpFactory.h"
#include "IMpPlugin.h"
#include "ModuleLibrary.h"
#include "MpGuid.h"
#include "runner/Check.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mpvalidate {

// A value no module writes by chance into an out-argument: a refusal must
// replace it with null.
inline void* const outSentinel = reinterpret_cast<void*>(uintptr_t{0x5A5A5A50});

// The library loaded and its factory obtained; a load failure is a CheckFailure.
struct LoadedLibrary {
    std::unique_ptr<mphost::ModuleLibrary> library;
    gmpi::IMpFactory* factory = nullptr;
};
LoadedLibrary loadLibrary(const CheckContext& context);

// Creates the sound-processing instance (kind 0) of a described module with
// host as its host object. A refusal is a CheckFailure whose message starts
// with `when` (if given).
gmpi::IMpPlugin* createInstance(gmpi::IMpFactory* factory, const ModuleDescription& module,
                                gmpi::IMpUnknown& host, const std::string& when = "");

// Identifier with one byte changed.
MpGuid alteredGuid(MpGuid guid, int byteIndex);

// An identifier an object must refuse, with its name for messages.
struct RefusedInterface {
    std::string name;
    MpGuid iid;
};
// What an object that implements `own` (named ownName) must refuse: the
// other interface of the library's (named otherName), the host's
// IMpModuleHost, its own identifier with the last byte changed and
// IMpUnknown's with the first byte changed.
std::vector<RefusedInterface> refusedInterfaces(const std::string& ownName, const MpGuid& own,
                                                const std::string& otherName, const MpGuid& other);

// The module's id in quotes, for messages about one of several modules.
std::string quoted(const ModuleDescription& module);

// The context's block sizes followed by three random ones (1 to 4096) from its seed.
std::vector<int32_t> blockSizesToTry(const CheckContext& context);

// The bits of a float as "0x3F800000", for messages about samples that differ.
std::string hexBits(float value);

// Fails the check unless the allocation counter sees an allocation made in
// this program: before it can vouch for none, it must be seen to count.
void requireWorkingAllocationCounter();

// A skip result when no module is described, otherwise nothing.
bool noModules(const CheckContext& context, CheckResult& result);

} // namespace mpvalidate

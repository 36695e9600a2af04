/*
 * Helpers the checks share for setting up a module under test and describing it in messages.
 * loadLibrary and createInstance turn a host error or a refused creation into a CheckFailure, so a
 * check can use what they return without testing it. refusedInterfaces builds the identifiers an
 * object must reject, using alteredGuid to flip one bit of a known identifier. blockSizesToTry,
 * hexBits, quoted and noModules shape inputs and messages. requireWorkingAllocationCounter
 * confirms that the counter sees an allocation before a check relies on it reporting none.
 */
#include "session/CheckSupport.h"

#include "AllocationCounter.h"
#include "HostError.h"
#include "MpResult.h"
#include "TextConversion.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>

namespace mpvalidate {

LoadedLibrary loadLibrary(const CheckContext& context) {
    LoadedLibrary loaded;
    try {
        // The library and its factory go back together, so the caller holds the loaded library for
        // as long as it uses the factory taken from it.
        loaded.library = std::make_unique<mphost::ModuleLibrary>(context.library);
        loaded.factory = loaded.library->factory();
    } catch (const mphost::HostError& error) {
        throw CheckFailure(error.what());
    }
    return loaded;
}

gmpi::IMpPlugin* createInstance(gmpi::IMpFactory* factory, const ModuleDescription& module,
                                gmpi::IMpUnknown& host, const std::string& when) {
    void* out = nullptr;
    const int32_t code =
        factory->createModule(mphost::utf8ToUtf16(module.id).c_str(), 0, &host, &out);
    // The message separates an error code from mpOk with no instance: "when: \"id\" cannot be
    // created: createModule returned <code> and no instance".
    require(code == mpOk && out != nullptr, (when.empty() ? "" : when + ": ") + quoted(module) +
                                                " cannot be created: createModule returned " +
                                                std::to_string(code) +
                                                (code == mpOk ? " and no instance" : ""));
    return static_cast<gmpi::IMpPlugin*>(out);
}

MpGuid alteredGuid(MpGuid guid, int byteIndex) {
    unsigned char bytes[sizeof guid];
    std::memcpy(bytes, &guid, sizeof guid);
    // XOR with 0x01 flips the lowest bit of the chosen byte, so the result always differs from the
    // input in exactly that byte; byteIndex must lie within the identifier's bytes.
    bytes[byteIndex] ^= 0x01;
    std::memcpy(&guid, bytes, sizeof guid);
    return guid;
}

std::vector<RefusedInterface> refusedInterfaces(const std::string& ownName, const MpGuid& own,
                                                const std::string& otherName, const MpGuid& other) {
    return {
        {otherName, other},
        {"IMpModuleHost", MP_IID_MODULE_HOST},
        {ownName + " with its last byte changed", alteredGuid(own, 15)},
        {"IMpUnknown with its first byte changed", alteredGuid(gmpi::MP_IID_UNKNOWN, 0)},
    };
}

std::string quoted(const ModuleDescription& module) {
    return "\"" + module.id + "\"";
}

std::vector<int32_t> blockSizesToTry(const CheckContext& context) {
    std::vector<int32_t> sizes = context.blockSizes;
    // Seeded from the context, so the same seed yields the same three extra sizes in every run and
    // in every process.
    std::mt19937_64 random(context.seed);
    std::uniform_int_distribution<int32_t> size(1, 4096);
    for (int i = 0; i < 3; ++i) {
        sizes.push_back(size(random));
    }
    return sizes;
}

std::string hexBits(float value) {
    char text[16];
    // Sixteen bytes hold "0x", eight hex digits and the terminator. bit_cast keeps the exact bits,
    // so 0.0f and -0.0f print differently, as 0x00000000 and 0x80000000.
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(std::bit_cast<uint32_t>(value)));
    return text;
}

void requireWorkingAllocationCounter() {
    mphost::startCountingAllocations();
    // Static and volatile so the compiler cannot drop the new and delete pair; exactly one counted
    // allocation is expected between start and stop.
    static int* volatile probe;
    probe = new int(1);
    delete probe;
    // (The count is read before the message is built: building it allocates.)
    const long seen = mphost::stopCountingAllocations();
    require(seen == 1, "the allocation counter does not work in this program");
}

bool noModules(const CheckContext& context, CheckResult& result) {
    if (!context.modules.empty()) {
        return false;
    }
    // Tells an empty but readable description apart from one that could not be read, by whether
    // descriptionProblem is set.
    result = {Status::Skip, context.descriptionProblem.empty()
                                ? "the description lists no module kind to test"
                                : "no module kind to test: the description could not be read"};
    return true;
}

} // namespace mpvalidate

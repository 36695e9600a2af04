/*
 * Creates a module through a factory by its UTF-16 id and owns the one reference the factory hands
 * out, which the destructor releases.
 */
#include "ModuleInstance.h"

#include "HostError.h"
#include "MpResult.h"
#include "TextConversion.h"

namespace mphost {

ModuleInstance::ModuleInstance(gmpi::IMpFactory& factory, const std::string& moduleId,
                               gmpi::IMpUnknown& hostObject) {
    void* out = nullptr;
    const int32_t result =
        factory.createModule(utf8ToUtf16(moduleId).c_str(), 0, &hostObject, &out);
    // A null pointer is refused even with mpOk, so plugin_ is never null once construction
    // succeeds.
    if (result != mpOk || out == nullptr) {
        throw HostError("the factory cannot create module \"" + moduleId + "\" (result " +
                        std::to_string(result) + ")");
    }
    plugin_ = static_cast<gmpi::IMpPlugin*>(out);
}

ModuleInstance::~ModuleInstance() {
    if (plugin_ != nullptr) {
        plugin_->Release();
    }
}

} // namespace mphost

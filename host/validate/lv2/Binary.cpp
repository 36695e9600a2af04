/*
 * Loads an LV2 plug-in binary with dlopen and collects every descriptor its lv2_descriptor hands
 * out, so later checks can look plug-ins up by URI or position. The constructor does all the
 * loading and throws CheckFailure on any failure; the destructor only unloads.
 */
#include "lv2/Binary.h"

#include "lv2/Bundle.h"
#include "runner/Check.h"

#include <dlfcn.h>

#include <cstring>

namespace mpvalidate {

Lv2Binary::Lv2Binary(const std::filesystem::path& file) : path(file) {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing a filesystem_error;
    // it becomes the message below instead.
    if (!std::filesystem::is_regular_file(file, error)) {
        throw CheckFailure("the plug-in binary " + quotedPath(file) + " does not exist");
    }
    // Clears any stale loader error, so the dlerror() read after a failed dlopen belongs to this
    // call.
    dlerror();
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw CheckFailure("the plug-in binary " + quotedPath(file) +
                           " does not load: " + (reason != nullptr ? reason : "unknown reason"));
    }
    function = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    if (function == nullptr) {
        // A throwing constructor runs no destructor, so the library is unloaded here by hand.
        dlclose(handle);
        throw CheckFailure("the plug-in binary " + quotedPath(file) +
                           " has no function lv2_descriptor");
    }
    for (uint32_t i = 0; i < 4096; ++i) {
        const LV2_Descriptor* d = function(i);
        if (d == nullptr) {
            break;
        }
        list.push_back(d);
    }
}

Lv2Binary::~Lv2Binary() {
    dlclose(handle);
}

const LV2_Descriptor* Lv2Binary::descriptor(const std::string& uri) const {
    const int32_t i = indexOf(uri);
    return i < 0 ? nullptr : list[static_cast<size_t>(i)];
}

int32_t Lv2Binary::indexOf(const std::string& uri) const {
    for (size_t i = 0; i < list.size(); ++i) {
        // A descriptor with a null URI never matches.
        if (list[i]->URI != nullptr && uri == list[i]->URI) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

const LV2_Descriptor& Lv2Binary::require(const std::string& uri) const {
    const LV2_Descriptor* d = descriptor(uri);
    if (d == nullptr) {
        throw CheckFailure("<" + uri + ">: lv2_descriptor of " + quotedPath(path.filename()) +
                           " hands out no descriptor with this URI");
    }
    return *d;
}

} // namespace mpvalidate

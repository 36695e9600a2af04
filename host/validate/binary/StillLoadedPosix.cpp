/*
 * dlopen with RTLD_NOLOAD yields a handle only for an already loaded library; that extra reference
 * is dropped at once.
 */
#include "binary/StillLoaded.h"

#include <dlfcn.h>

namespace mpvalidate {

bool stillLoaded(const std::filesystem::path& path) {
    if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return true;
    }
    return false;
}

} // namespace mpvalidate

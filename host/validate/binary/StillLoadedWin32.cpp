/*
 * GetModuleHandleW finds modules already loaded and adds no reference.
 */
#include "binary/StillLoaded.h"

#include <windows.h>

namespace mpvalidate {

bool stillLoaded(const std::filesystem::path& path) {
    return GetModuleHandleW(path.wstring().c_str()) != nullptr;
}

} // namespace mpvalidate

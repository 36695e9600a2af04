// Loading with dlopen and reading the description from the ELF section
// ".gmpxml" with libelf.
#include "ModuleLibrary.h"

#include "ElfDescription.h"
#include "HostError.h"
#include "RegularFile.h"

#include <dlfcn.h>

namespace mphost {

ModuleLibrary::ModuleLibrary(const std::filesystem::path& path) : path_(path) {
    requireRegularFile(path);
    // An absolute path keeps dlopen from searching the library path.
    const std::string absolute = std::filesystem::absolute(path).string();
    dlerror();
    handle_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw HostError("'" + path.string() + "' is not a loadable module library: " +
                        (why != nullptr ? why : "unknown loader error"));
    }
    entry_ = reinterpret_cast<MpGetFactoryFunction>(dlsym(handle_, "MP_GetFactory"));
    if (entry_ == nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
        throw HostError("'" + path.string() + "' has no entry MP_GetFactory");
    }
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

std::optional<std::string> ModuleLibrary::descriptionText() const {
    return readDescriptionSection(ElfFile(path_));
}

} // namespace mphost

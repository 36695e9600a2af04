// Loading with LoadLibraryW and reading the description from the resource of
// type "GMPXML", id 1, through the loader's resource functions.
#include "ModuleLibrary.h"

#include "HostError.h"
#include "RegularFile.h"
#include "TextConversion.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace mphost {

namespace {

#ifdef _WIN64
constexpr uint16_t thisMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr uint16_t thisMachine = IMAGE_FILE_MACHINE_I386;
#endif

std::string machineName(uint16_t machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return "x86 (32-bit)";
    case IMAGE_FILE_MACHINE_AMD64:
        return "x64 (64-bit)";
    case 0xAA64: // IMAGE_FILE_MACHINE_ARM64
        return "ARM64";
    default:
        char text[32];
        std::snprintf(text, sizeof text, "machine 0x%04X", machine);
        return text;
    }
}

// The Machine field of a PE file's header, or 0 when the file is no PE file
// (the loader then says why it cannot load it).
uint16_t peMachine(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char dos[64] = {};
    if (!file.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
        return 0;
    }
    const uint32_t peOffset =
        dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 | static_cast<uint32_t>(dos[0x3F]) << 24;
    unsigned char pe[6] = {};
    if (!file.seekg(peOffset) || !file.read(reinterpret_cast<char*>(pe), sizeof pe) ||
        pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) {
        return 0;
    }
    return static_cast<uint16_t>(pe[4] | pe[5] << 8);
}

} // namespace

ModuleLibrary::ModuleLibrary(const std::filesystem::path& path) : path_(path) {
    requireRegularFile(path);
    // The loader's own error for a library of another architecture is only a
    // number; a host can load only libraries built for its own.
    const uint16_t machine = peMachine(path);
    if (machine != 0 && machine != thisMachine) {
        throw HostError("'" + pathToUtf8(path) + "' is built for " + machineName(machine) +
                        ", but this mphost.exe is built for " + machineName(thisMachine) +
                        " and can load only libraries built for the same architecture");
    }
    const std::wstring absolute = std::filesystem::absolute(path).wstring();
    HMODULE module = LoadLibraryW(absolute.c_str());
    if (module == nullptr) {
        throw HostError("'" + pathToUtf8(path) + "' is not a loadable module library (error " +
                        std::to_string(GetLastError()) + ")");
    }
    handle_ = module;
    entry_ = reinterpret_cast<MpGetFactoryFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "MP_GetFactory")));
    if (entry_ == nullptr) {
        FreeLibrary(module);
        handle_ = nullptr;
        throw HostError("'" + pathToUtf8(path) + "' has no entry MP_GetFactory");
    }
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

std::optional<std::string> ModuleLibrary::descriptionText() const {
    HMODULE module = static_cast<HMODULE>(handle_);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), L"GMPXML");
    if (resource == nullptr) {
        return std::nullopt;
    }
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        throw HostError("the description resource of '" + pathToUtf8(path_) +
                        "' cannot be read (error " + std::to_string(GetLastError()) + ")");
    }
    return std::string(static_cast<const char*>(bytes), size);
}

} // namespace mphost

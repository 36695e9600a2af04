// What a check of a bundle's plug-ins works on: the bundle read and the
// binary of every plug-in loaded (once per file), kept loaded while the
// object lives. Linux only.
#pragma once

#include "lv2/Binary.h"
#include "lv2/Bundle.h"

#include <filesystem>
#include <map>
#include <memory>

namespace mpvalidate {

struct LoadedLv2Bundle {
    Lv2Bundle bundle;
    std::map<std::filesystem::path, std::unique_ptr<Lv2Binary>> binaries;

    // Throws CheckFailure when the bundle cannot be read, a plug-in names no
    // binary, a binary does not load or lacks a descriptor for its plug-in.
    explicit LoadedLv2Bundle(const std::filesystem::path& folder);

    const Lv2Binary& binaryOf(const Lv2Plugin& plugin) const;
};

} // namespace mpvalidate

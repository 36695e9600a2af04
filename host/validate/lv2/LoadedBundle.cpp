/*
 * Reads the bundle, then for each plug-in requires a binary path, loads that file the first time
 * any plug-in names it, and requires a descriptor for the plug-in's URI; the first problem throws
 * CheckFailure.
 */
#include "lv2/LoadedBundle.h"

#include "runner/Check.h"

namespace mpvalidate {

LoadedLv2Bundle::LoadedLv2Bundle(const std::filesystem::path& folder)
    : bundle(readLv2Bundle(folder)) {
    for (const Lv2Plugin& plugin : bundle.plugins) {
        require(!plugin.binary.empty(),
                quotedUri(plugin) + " names no plug-in binary (lv2:binary with a file URI)");
        // operator[] makes an empty entry for a new path, so a second plug-in in the same file
        // reuses the binary already loaded.
        auto& binary = binaries[plugin.binary];
        if (binary == nullptr) {
            binary = std::make_unique<Lv2Binary>(plugin.binary);
        }
        binary->require(plugin.uri);
    }
}

const Lv2Binary& LoadedLv2Bundle::binaryOf(const Lv2Plugin& plugin) const {
    return *binaries.at(plugin.binary);
}

} // namespace mpvalidate

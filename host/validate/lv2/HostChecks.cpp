// lv2-cv-ports and lv2-binary-libraries: what keeps a plug-in out of the
// hosts musicians run although LV2 allows it. Both warn rather than fail.
#include "binary/NeededLibraries.h"
#include "lv2/Bundle.h"
#include "lv2/Lv2Catalogue.h"

#include <algorithm>
#include <map>

namespace mpvalidate {

namespace {

// Appends an item to a list separated by `separator`.
void append(std::string& list, const std::string& item, const char* separator) {
    if (!list.empty()) {
        list += separator;
    }
    list += item;
}

CheckResult cvPorts(const CheckContext& context) {
    const Lv2Bundle bundle = readLv2Bundle(context.library);
    std::string found;
    for (const Lv2Plugin& plugin : bundle.plugins) {
        for (const Lv2Port& port : plugin.ports) {
            if (port.type == Lv2PortType::CV) {
                append(found, quotedUri(plugin) + ": " + portText(port), "; ");
            }
        }
    }
    if (found.empty()) {
        return {};
    }
    return {Status::Warn, found + " is an lv2:CVPort, which Ardour 7, ecasound, lv2file, ffmpeg's "
                                  "lv2 filter and PipeWire's filter-chain refuse or ignore; an "
                                  "lv2:AudioPort carries the same samples to all of them"};
}

// The C and C++ runtimes and the dynamic loader, which every Linux machine
// that runs a C++ program has, and the sanitizers' runtimes, which only a
// build under the sanitizers needs (such a build is tested, never shipped).
bool expected(const std::string& library) {
    const std::string base = library.substr(0, library.find(".so"));
    static const char* const runtimes[] = {"libc",    "libm",     "libstdc++", "libgcc_s",
                                           "libasan", "libubsan", "libtsan",   "liblsan"};
    return base.rfind("ld-linux", 0) == 0 ||
           std::any_of(std::begin(runtimes), std::end(runtimes),
                       [&](const char* name) { return base == name; });
}

CheckResult binaryLibraries(const CheckContext& context) {
    const Lv2Bundle bundle = readLv2Bundle(context.library);
    std::map<std::filesystem::path, std::string> binaries; // with the plug-ins each serves
    for (const Lv2Plugin& plugin : bundle.plugins) {
        require(!plugin.binary.empty(),
                quotedUri(plugin) + " names no plug-in binary (lv2:binary with a file URI)");
        std::string& uris = binaries[plugin.binary];
        append(uris, quotedUri(plugin), " ");
    }
    std::string found;
    for (const auto& [file, uris] : binaries) {
        std::string extra;
        for (const std::string& library : neededLibraries(file)) {
            if (!expected(library)) {
                append(extra, library, ", ");
            }
        }
        if (!extra.empty()) {
            append(found,
                   quotedPath(file.filename()) + " (the binary of " + uris + ") needs " + extra,
                   "; ");
        }
    }
    if (found.empty()) {
        return {};
    }
    return {Status::Warn, found + " beyond libc, libm, libstdc++, libgcc_s and the dynamic loader: "
                                  "a machine without it cannot load the plug-in"};
}

} // namespace

std::vector<CheckInfo> lv2HostChecks() {
    return {
        {"lv2-cv-ports",
         "warns for each CV port: Ardour 7, ecasound, lv2file, ffmpeg's lv2 filter and "
         "PipeWire's filter-chain refuse or ignore lv2:CVPort",
         cvPorts},
        {"lv2-binary-libraries",
         "warns for each library the binary needs beyond libc, libm, libstdc++, libgcc_s and the "
         "dynamic loader",
         binaryLibraries},
    };
}

} // namespace mpvalidate

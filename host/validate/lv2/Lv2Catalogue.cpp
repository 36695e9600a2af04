/*
 * Joins the checks of each category into one list, and gives the probe that reads a bundle and
 * lists its plug-in URIs.
 */
#include "lv2/Lv2Catalogue.h"

#include "lv2/LoadedBundle.h"

namespace mpvalidate {

const std::vector<CheckInfo>& lv2Catalogue() {
    // Built once, on the first call, with the categories in the order listed; every later call
    // returns the same vector.
    static const std::vector<CheckInfo> checks = [] {
        std::vector<CheckInfo> all;
        for (auto part :
             {lv2BundleChecks, lv2AnnotationChecks, lv2HostChecks, lv2RunChecks, lv2NativeChecks}) {
            for (const CheckInfo& check : part()) {
                all.push_back(check);
            }
        }
        return all;
    }();
    return checks;
}

CheckResult probeLv2Bundle(const CheckContext& context) {
    const LoadedLv2Bundle loaded(context.library);
    std::string uris;
    for (const Lv2Plugin& plugin : loaded.bundle.plugins) {
        uris += plugin.uri + "\n";
    }
    return {Status::Pass, uris};
}

} // namespace mpvalidate

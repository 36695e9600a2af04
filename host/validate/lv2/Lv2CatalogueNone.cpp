// Platforms without the LV2 checks: lilv and LV2 plug-in binaries are Linux's.
#include "lv2/Lv2Catalogue.h"

namespace mpvalidate {

const std::vector<CheckInfo>& lv2Catalogue() {
    static const std::vector<CheckInfo> none;
    return none;
}

CheckResult probeLv2Bundle(const CheckContext&) {
    return {Status::Fail, "LV2 bundles are validated by mphost on Linux only"};
}

} // namespace mpvalidate

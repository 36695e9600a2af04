/*
 * Gives each Status a printable name and joins every category's checks into one list, in the fixed
 * category order listed below.
 */
#include "checks/Catalogue.h"

namespace mpvalidate {

const char* statusName(Status status) {
    switch (status) {
    case Status::Pass:
        return "pass";
    case Status::Fail:
        return "fail";
    case Status::Crash:
        return "crash";
    case Status::Warn:
        return "warn";
    case Status::Skip:
        return "skip";
    }
    // Reached only for a value outside the enumerators, such as a cast integer.
    return "unknown";
}

const std::vector<CheckInfo>& catalogue() {
    // A static local, so it is built on the first call, each category function runs once, and
    // later calls share the same vector.
    static const std::vector<CheckInfo> checks = [] {
        std::vector<CheckInfo> all;
        for (auto part : {libraryChecks, descriptionChecks, instanceChecks, processChecks,
                          sleepChecks, streamChecks, fuzzChecks}) {
            for (const CheckInfo& check : part()) {
                all.push_back(check);
            }
        }
        return all;
    }();
    return checks;
}

} // namespace mpvalidate

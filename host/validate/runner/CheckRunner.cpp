#include "runner/CheckRunner.h"

#include <exception>

namespace mpvalidate {

CheckResult runInProcess(const CheckInfo& check, const CheckContext& context) {
    try {
        return check.run(context);
    } catch (const CheckFailure& failure) {
        return {Status::Fail, failure.what()};
    } catch (const std::exception& error) {
        return {Status::Fail, std::string("unexpected error: ") + error.what()};
    }
}

} // namespace mpvalidate

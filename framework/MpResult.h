// Result codes of the host-facing operations (signed 32-bit). AddRef and
// Release return a count instead, and processBlock returns nothing.
#pragma once

#include <cstdint>

enum MpResult : int32_t {
    mpOk = 0,           // success
    mpFailed = -1,      // an exception was caught inside the operation, or a
                        // required out-argument was null
    mpUnsupported = -2, // the identifier, module id or instance kind asked for
                        // is not provided
};

static_assert(sizeof(MpResult) == 4);

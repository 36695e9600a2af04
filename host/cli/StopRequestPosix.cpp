/*
 * Sets a static flag from the SIGINT and SIGTERM handlers, and requested reads it.
 */
#include "StopRequest.h"

#include <csignal>

namespace mphost {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int signal) {
    stopRequested = 1;
    // Resetting to the default makes a second signal end the program at once.
    std::signal(signal, SIG_DFL);
}

} // namespace

StopRequest::StopRequest() {
    stopRequested = 0;
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
}

StopRequest::~StopRequest() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool StopRequest::requested() const {
    return stopRequested != 0;
}

} // namespace mphost

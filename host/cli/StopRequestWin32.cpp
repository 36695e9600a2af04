#include "StopRequest.h"

#include <windows.h>

#include <atomic>

namespace mphost {

namespace {

std::atomic<int> requests{0};

// Runs on a thread of its own that the system starts. Ctrl-C and Ctrl-Break
// are taken once; the second goes on to the default handler, which ends the
// program. When the console closes or the session ends, the system ends the
// program as soon as the handler returns, so it waits (a few seconds at
// most) for the run to stop and the program to end by itself.
BOOL WINAPI onControl(DWORD event) {
    if (requests.fetch_add(1) > 0) {
        return FALSE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(4000);
    }
    return TRUE;
}

} // namespace

StopRequest::StopRequest() {
    requests = 0;
    SetConsoleCtrlHandler(onControl, TRUE);
}

StopRequest::~StopRequest() {
    SetConsoleCtrlHandler(onControl, FALSE);
}

bool StopRequest::requested() const {
    return requests.load() > 0;
}

} // namespace mphost

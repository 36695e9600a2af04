// Ctrl-C, or a request to end the program, while a run is writing files: the
// run ends between two blocks, so that the files being written are removed
// rather than left half-written. A second request ends the program at once.
// The watching is a platform part: signals on POSIX (SIGINT, SIGTERM), the
// console control handler on Windows (Ctrl-C, Ctrl-Break, the console closed,
// logoff, shutdown).
#pragma once

namespace mphost {

class StopRequest {
public:
    // Starts watching; one object at a time, on the main thread.
    StopRequest();
    // Stops watching: a request from then on ends the program as usual.
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Whether a request has come since the object was made. Lock-free.
    bool requested() const;
};

} // namespace mphost

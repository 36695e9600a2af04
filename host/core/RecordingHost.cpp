#include "RecordingHost.h"

#include <algorithm>

namespace mphost {

RecordingHost::RecordingHost(int32_t blockSize, size_t capacity, Sleep sleep)
    : MpDriver(std::max(blockSize, int32_t{1}), sleep), MpCallRecorder(capacity) {
    // A tool may set any block size for the module to see; the driver's
    // own blocks need one of at least 1.
    this->blockSize = blockSize;
    observer = this;
}

} // namespace mphost

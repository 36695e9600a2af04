/*
 * Lets winmm's mmio functions work on a handle already opened with CreateFileW. open() installs
 * one global I/O procedure under a private code, packs the handle into the two adwInfo words and
 * opens mmio with a buffer. From then on mmio calls handleIoProc for every read, write and seek,
 * and that procedure works on the handle and keeps lDiskOffset in step. close() shuts mmio first,
 * so its buffer is written out through the procedure, and only then closes the handle.
 */
#include "MmioFileWin32.h"

namespace mphost {

namespace {

constexpr int64_t largestFile = MmioFile::largestFile;

// The I/O procedure: reads, writes and seeks on the Windows file whose
// handle the opener put in adwInfo[0] (low half) and adwInfo[1] (high half).
HANDLE fileOf(const MMIOINFO& info) {
    // Shifting by 16 twice instead of by 32 keeps the expression defined where uintptr_t is 32
    // bits wide; there the high word adds nothing.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(info.adwInfo[0]) |
                                    (static_cast<uintptr_t>(info.adwInfo[1]) << 16 << 16));
}

LRESULT CALLBACK handleIoProc(LPSTR infoBytes, UINT message, LPARAM first, LPARAM second) {
    auto& info = *reinterpret_cast<MMIOINFO*>(infoBytes);
    const HANDLE file = fileOf(info);
    switch (message) {
    case MMIOM_OPEN:
        info.lDiskOffset = 0;
        return MMSYSERR_NOERROR;
    case MMIOM_CLOSE: // the handle belongs to the opener, who closes it
        return MMSYSERR_NOERROR;
    case MMIOM_READ: {
        DWORD done = 0;
        if (second < 0 || !ReadFile(file, reinterpret_cast<void*>(first),
                                    static_cast<DWORD>(second), &done, nullptr)) {
            return -1;
        }
        info.lDiskOffset += static_cast<LONG>(done);
        return static_cast<LRESULT>(done);
    }
    case MMIOM_WRITE:
    case MMIOM_WRITEFLUSH: {
        DWORD done = 0;
        // The offset check keeps the file within largestFile: with lDiskOffset 0x7FFFFF00 and
        // 0x200 bytes to write, the write is refused before anything reaches the disk.
        if (second < 0 || info.lDiskOffset > largestFile - second ||
            !WriteFile(file, reinterpret_cast<const void*>(first), static_cast<DWORD>(second),
                       &done, nullptr)) {
            return -1;
        }
        info.lDiskOffset += static_cast<LONG>(done);
        return static_cast<LRESULT>(done);
    }
    case MMIOM_SEEK: {
        // Any origin other than SEEK_CUR or SEEK_END is taken as SEEK_SET.
        const DWORD method = second == SEEK_CUR   ? FILE_CURRENT
                             : second == SEEK_END ? FILE_END
                                                  : FILE_BEGIN;
        LARGE_INTEGER distance{};
        distance.QuadPart = static_cast<LONG>(first);
        LARGE_INTEGER position{};
        // The new position must fit mmio's signed 32-bit offsets, or the seek reports failure.
        if (!SetFilePointerEx(file, distance, &position, method) || position.QuadPart < 0 ||
            position.QuadPart > largestFile) {
            return -1;
        }
        info.lDiskOffset = static_cast<LONG>(position.QuadPart);
        return static_cast<LRESULT>(position.QuadPart);
    }
    default:
        return -1;
    }
}

// The code under which the procedure is installed.
const FOURCC handleIo = mmioFOURCC('Q', 'H', 'N', 'D');

} // namespace

MmioFile::~MmioFile() {
    close();
}

bool MmioFile::open(HANDLE file, DWORD flags) {
    // This is a function-local static, so the procedure is installed once per process and a failed
    // install is not retried.
    static const bool installed =
        mmioInstallIOProcW(handleIo, handleIoProc, MMIO_INSTALLPROC | MMIO_GLOBALPROC) != nullptr;
    // The handle is stored before the install check, so close() or the destructor closes it even
    // when open() returns false.
    file_ = file;
    if (!installed) {
        return false;
    }
    MMIOINFO info{};
    info.fccIOProc = handleIo;
    const auto bits = reinterpret_cast<uintptr_t>(file);
    info.adwInfo[0] = static_cast<DWORD>(bits & 0xFFFFFFFFu);
    info.adwInfo[1] = static_cast<DWORD>(bits >> 16 >> 16);
    mmio_ = mmioOpenW(nullptr, &info, flags | MMIO_ALLOCBUF);
    return mmio_ != nullptr;
}

bool MmioFile::close() {
    // Both steps run even when the first fails, and the result is false when either failed.
    bool closed = true;
    if (mmio_ != nullptr) {
        closed = mmioClose(mmio_, 0) == MMSYSERR_NOERROR;
        mmio_ = nullptr;
    }
    if (file_ != nullptr && file_ != INVALID_HANDLE_VALUE) {
        closed = CloseHandle(file_) != 0 && closed;
    }
    file_ = nullptr;
    return closed;
}

} // namespace mphost

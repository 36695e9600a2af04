// A file opened by its UTF-16 name and handed to winmm's multimedia file
// functions (mmio), which then read and write its RIFF chunks. mmio's own way
// of opening a file takes the name through the ANSI code page and at most 128
// characters of it, so the file is opened with CreateFileW instead and mmio
// reaches it through an I/O procedure that reads, writes and seeks on that
// handle. Single-threaded, one object per open file.
#pragma once

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstdint>

namespace mphost {

class MmioFile {
public:
    // mmio counts positions in signed 32-bit numbers, so a file it reads or
    // writes stays below 2 GiB; the I/O procedure refuses to go further.
    static constexpr int64_t largestFile = 0x7FFFFFFF;

    MmioFile() = default;
    // Closes whatever is still open, without reporting.
    ~MmioFile();
    MmioFile(const MmioFile&) = delete;
    MmioFile& operator=(const MmioFile&) = delete;

    // Takes over `file` (a handle from CreateFileW, at position 0) and opens
    // it for mmio with `flags` (MMIO_READ, MMIO_READWRITE; buffered). False
    // when mmio cannot; the file is closed with the object either way.
    bool open(HANDLE file, DWORD flags);

    // The mmio handle for mmioDescend, mmioRead and the like; null when not open.
    HMMIO mmio() const { return mmio_; }
    // The file; null once closed.
    HANDLE file() const { return file_; }

    // Closes mmio (which writes what it still holds) and the file; false
    // when something could not be written.
    bool close();

private:
    HANDLE file_ = nullptr;
    HMMIO mmio_ = nullptr;
};

} // namespace mphost

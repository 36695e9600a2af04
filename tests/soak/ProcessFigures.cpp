/*
 * Reads process figures from Linux's /proc files and glibc's mallinfo2, and judges their growth
 * between two readings; measureProcess takes a snapshot, growth compares two snapshots with
 * allowances that scale with the cycle count, and sanitized decides which figures are compared and
 * how many cycles soakCycles asks for.
 */
#include "ProcessFigures.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace soak {

namespace {

// Counts every entry of the directory, "." and ".." included, or returns -1 when it cannot be
// opened; since the same extra entries count each time, only differences between readings carry
// meaning.
int countDirectory(const char* path) {
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (readdir(dir) != nullptr) {
        ++count;
    }
    closedir(dir);
    return count;
}

} // namespace

ProcessFigures measureProcess() {
    ProcessFigures f;
    f.heapBytes = mallinfo2().uordblks;
    std::ifstream statm("/proc/self/statm");
    size_t size = 0;
    size_t resident = 0;
    // statm's first two fields are the total and resident sizes in pages, hence the multiplication
    // by the page size below.
    statm >> size >> resident;
    f.residentBytes = resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The open directory stream itself is one of the entries, every time.
    f.openFiles = countDirectory("/proc/self/fd");
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        ++f.mappings;
    }
    return f;
}

bool isMapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Matches when the line ends with the path, as the pathname column closes each maps line;
        // a line shorter than the path cannot hold it.
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0) {
            return true;
        }
    }
    return false;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

long soakCycles(long fallback) {
    const char* text = std::getenv("QUORVALE_SOAK_CYCLES");
    // Zero, negative or unparsable text falls through to the fallback; under a sanitizer a
    // fallback of 10,000 becomes 1,000.
    const long cycles = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    if (cycles > 0) {
        return cycles;
    }
    return sanitized() ? fallback / 10 : fallback;
}

std::string growth(const ProcessFigures& before, const ProcessFigures& after, long cycles,
                   size_t heapPerCycle) {
    std::ostringstream out;
    if (after.openFiles != before.openFiles) {
        out << "open file descriptors went from " << before.openFiles << " to " << after.openFiles
            << "\n";
    }
    if (!sanitized()) {
        if (after.mappings != before.mappings) {
            out << "memory mappings went from " << before.mappings << " to " << after.mappings
                << "\n";
        }
        // Example: 10,000 cycles at 8 bytes each allow 65,536 plus 80,000 bytes, 145,536 bytes in
        // all.
        const size_t heapAllowance = 64 * 1024 + heapPerCycle * static_cast<size_t>(cycles);
        if (after.heapBytes > before.heapBytes + heapAllowance) {
            out << "heap in use went from " << before.heapBytes << " to " << after.heapBytes
                << " bytes over " << cycles << " cycles\n";
        }
        if (after.residentBytes > before.residentBytes + 4 * 1024 * 1024 + heapAllowance) {
            out << "resident memory went from " << before.residentBytes / 1024 << " to "
                << after.residentBytes / 1024 << " KiB over " << cycles << " cycles\n";
        }
    }
    return out.str();
}

} // namespace soak

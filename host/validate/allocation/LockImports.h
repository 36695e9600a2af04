// Makes the locks a loaded library takes visible: while an object of this
// class lives, the library's import slots of the functions that take or wait
// for a lock point to stand-ins that count each call while counting is on
// (startCountingLocks) and pass it on to the function the slot held before.
// The functions are POSIX threads' mutexes (lock, trylock, timedlock,
// clocklock), read-write locks, spin locks and condition waits, semaphores'
// waits and C11's mtx_lock family; std::mutex, std::shared_mutex and
// std::condition_variable reach them through these slots too.
//
// What this cannot see: a lock taken without an import slot of the library's
// own (a futex system call, a spin loop on an atomic, a pointer from dlsym),
// and a lock that another library takes inside a function that is not one of
// these (such as malloc's or stdio's). Linux only.
#pragma once

#include "allocation/ImportSlots.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mpvalidate {

class CountedLockImports {
public:
    // Redirects the slots of the loaded library `file`, which holds the code
    // at `inside` and must stay loaded while this object lives. Throws
    // CheckFailure when the library's tables cannot be read or changed.
    CountedLockImports(const std::filesystem::path& file, const void* inside);
    // Puts every slot back as it was.
    ~CountedLockImports();
    CountedLockImports(const CountedLockImports&) = delete;
    CountedLockImports& operator=(const CountedLockImports&) = delete;

    // The names of the imports redirected, one per slot.
    const std::vector<std::string>& redirected() const { return names; }

private:
    std::vector<std::string> names;
    std::vector<ImportSlotPatch> patches;
};

// Switches counting on and resets the count. Calls from every thread count.
void startCountingLocks();
// Switches counting off and returns the number of lock calls counted.
long stopCountingLocks();
// The function of the first lock call since the last start (a string
// literal such as "pthread_mutex_lock"), or null when there was none.
const char* firstCountedLock();

} // namespace mpvalidate

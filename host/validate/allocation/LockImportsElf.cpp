// The stand-ins for the lock functions on ELF platforms, placed in the slots
// of the library's global offset table that its relocation table binds to them.
#include "allocation/LockImports.h"

#include <pthread.h>
#include <semaphore.h>
#include <threads.h>

#include <atomic>
#include <ctime>

namespace mpvalidate {

namespace {

std::atomic<bool> counting{false};
// The number of calls counted since the last startCountingLocks.
std::atomic<long> locks{0};
// The name of the first function counted since the last start, or null while none has been.
std::atomic<const char*> first{nullptr};

// Allocates nothing and takes no lock itself.
void countLock(const char* function) {
    if (counting.load(std::memory_order_relaxed)) {
        const char* none = nullptr;
        // Stores the name only while first still holds null, so the earliest name stays when calls
        // race. For example, a lock then a trylock leaves "pthread_mutex_lock".
        first.compare_exchange_strong(none, function, std::memory_order_relaxed);
        locks.fetch_add(1, std::memory_order_relaxed);
    }
}

// A stand-in: counts the call, then calls the function its slot held before.
#define MP_COUNTED(name, params, args)                                                             \
    void* real_##name = nullptr;                                                                   \
    int counted_##name params {                                                                    \
        countLock(#name);                                                                          \
        return reinterpret_cast<int(*) params>(real_##name) args;                                  \
    }

// Each line defines real_X and counted_X with the listed parameters. counted_X counts, then calls
// through real_X, which is passed to redirectImportSlots by address in the table below so that it
// can receive the slot's former target.
MP_COUNTED(pthread_mutex_lock, (pthread_mutex_t * m), (m))
MP_COUNTED(pthread_mutex_trylock, (pthread_mutex_t * m), (m))
MP_COUNTED(pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
MP_COUNTED(pthread_mutex_clocklock, (pthread_mutex_t * m, clockid_t c, const timespec* t),
           (m, c, t))
MP_COUNTED(pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
MP_COUNTED(pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
MP_COUNTED(pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
MP_COUNTED(pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
MP_COUNTED(pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const timespec* t), (l, t))
MP_COUNTED(pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const timespec* t), (l, t))
MP_COUNTED(pthread_rwlock_clockrdlock, (pthread_rwlock_t * l, clockid_t c, const timespec* t),
           (l, c, t))
MP_COUNTED(pthread_rwlock_clockwrlock, (pthread_rwlock_t * l, clockid_t c, const timespec* t),
           (l, c, t))
MP_COUNTED(pthread_spin_lock, (pthread_spinlock_t * l), (l))
MP_COUNTED(pthread_spin_trylock, (pthread_spinlock_t * l), (l))
MP_COUNTED(pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
MP_COUNTED(pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t),
           (c, m, t))
MP_COUNTED(pthread_cond_clockwait,
           (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))
MP_COUNTED(sem_wait, (sem_t * s), (s))
MP_COUNTED(sem_trywait, (sem_t * s), (s))
MP_COUNTED(sem_timedwait, (sem_t * s, const timespec* t), (s, t))
MP_COUNTED(sem_clockwait, (sem_t * s, clockid_t c, const timespec* t), (s, c, t))
MP_COUNTED(mtx_lock, (mtx_t * m), (m))
MP_COUNTED(mtx_trylock, (mtx_t * m), (m))
MP_COUNTED(mtx_timedlock, (mtx_t * m, const timespec* t), (m, t))
#undef MP_COUNTED

#define MP_STAND_IN(name)                                                                          \
    { #name, reinterpret_cast < void*>(counted_##name), &real_##name }
const ImportStandIn standIns[] = {
    MP_STAND_IN(pthread_mutex_lock),
    MP_STAND_IN(pthread_mutex_trylock),
    MP_STAND_IN(pthread_mutex_timedlock),
    MP_STAND_IN(pthread_mutex_clocklock),
    MP_STAND_IN(pthread_rwlock_rdlock),
    MP_STAND_IN(pthread_rwlock_wrlock),
    MP_STAND_IN(pthread_rwlock_tryrdlock),
    MP_STAND_IN(pthread_rwlock_trywrlock),
    MP_STAND_IN(pthread_rwlock_timedrdlock),
    MP_STAND_IN(pthread_rwlock_timedwrlock),
    MP_STAND_IN(pthread_rwlock_clockrdlock),
    MP_STAND_IN(pthread_rwlock_clockwrlock),
    MP_STAND_IN(pthread_spin_lock),
    MP_STAND_IN(pthread_spin_trylock),
    MP_STAND_IN(pthread_cond_wait),
    MP_STAND_IN(pthread_cond_timedwait),
    MP_STAND_IN(pthread_cond_clockwait),
    MP_STAND_IN(sem_wait),
    MP_STAND_IN(sem_trywait),
    MP_STAND_IN(sem_timedwait),
    MP_STAND_IN(sem_clockwait),
    MP_STAND_IN(mtx_lock),
    MP_STAND_IN(mtx_trylock),
    MP_STAND_IN(mtx_timedlock),
};
#undef MP_STAND_IN

} // namespace

CountedLockImports::CountedLockImports(const std::filesystem::path& file, const void* inside)
    : patches(redirectImportSlots(file, inside, standIns, names)) {}

CountedLockImports::~CountedLockImports() {
    restoreImportSlots(patches);
}

// Resets both results while counting is still false, then opens the window, so no call counted
// after opening can be wiped by the reset.
void startCountingLocks() {
    locks = 0;
    first = nullptr;
    counting = true;
}

long stopCountingLocks() {
    counting = false;
    return locks.load();
}

// The stringized macro name, such as "pthread_mutex_lock", or null when nothing was counted. It
// still holds after stopCountingLocks until the next start.
const char* firstCountedLock() {
    return first.load();
}

} // namespace mpvalidate

#include "audio_thread_watch.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local bool armed = false;
thread_local watch::Breaches seen;

void note()
{
    if (armed)
        ++seen.allocations;
}

// Unused where a sanitizer owns the lock functions (below).
[[maybe_unused]] void noteWait()
{
    if (armed)
        ++seen.waits;
}

// The C library's own function of that name, found once.
template <typename Function> Function next (Function& cached, const char* name)
{
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cached;
}
} // namespace

namespace watch
{
void arm()
{
    seen = {};
    armed = true;
}

Breaches disarm()
{
    armed = false;
    return seen;
}
} // namespace watch

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // see watch::seesWaits
// Locks and waits, whether the framework's critical sections, std::mutex or a condition: all end up here.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        static int (*real) (pthread_mutex_t*) = nullptr;
        noteWait();
        return next (real, "pthread_mutex_lock") (m);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        static int (*real) (pthread_rwlock_t*) = nullptr;
        noteWait();
        return next (real, "pthread_rwlock_rdlock") (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        static int (*real) (pthread_rwlock_t*) = nullptr;
        noteWait();
        return next (real, "pthread_rwlock_wrlock") (l);
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        static int (*real) (pthread_cond_t*, pthread_mutex_t*) = nullptr;
        noteWait();
        return next (real, "pthread_cond_wait") (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
    {
        static int (*real) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*) = nullptr;
        noteWait();
        return next (real, "pthread_cond_timedwait") (c, m, t);
    }

    int sem_wait (sem_t* s)
    {
        static int (*real) (sem_t*) = nullptr;
        noteWait();
        return next (real, "sem_wait") (s);
    }
}

// The framework allocates through malloc as well as through new; catch both.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        note();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }
}
#endif

void* operator new (std::size_t size)
{
    note();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

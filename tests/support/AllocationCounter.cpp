/*
 * Replaces the global operator new and delete, and outside sanitizer builds the C allocation
 * functions too, so that AllocationScope can count the calling thread's heap allocations. A scope
 * sets a thread-local flag and remembers the thread's running total. The wrappers add to that
 * total only while the flag is set, and allocations() returns the difference. The C wrappers pass
 * each request to glibc's __libc_ entry points, and every form of delete calls free.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// Outside sanitizer builds every C heap allocation is counted (malloc, calloc,
// realloc and the aligned forms, which libraries such as Rubber Band use), by
// standing in for them in front of the C library's own. Sanitizers bring their
// own allocator; there only operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NIMBTEST_COUNT_C_HEAP 0
#else
#define NIMBTEST_COUNT_C_HEAP 1
#endif

namespace
{
// Both are thread_local, so allocations on other threads never touch this thread's flag or total.
thread_local bool counting = false;
thread_local std::size_t count = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++count;
}

// operator new goes through malloc; it counts itself only when malloc doesn't.
inline void noteNew() noexcept
{
    if (! NIMBTEST_COUNT_C_HEAP)
        noteAllocation();
}

void* allocate (std::size_t size)
{
    noteNew();
    // A zero-byte request becomes one byte, so a successful new never returns null.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    noteNew();
    auto alignment = static_cast<std::size_t> (align);
    // Rounds the size up to a multiple of the alignment, e.g. 10 bytes at 16 becomes 16, and a
    // size of 0 becomes one whole alignment.
    auto rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc (alignment, rounded == 0 ? alignment : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if NIMBTEST_COUNT_C_HEAP
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    // Every call counts as one allocation, whether or not the block moves.
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // Rejects alignments below pointer size or not a power of two before counting, e.g. 24 fails
    // because 24 & 23 is 16.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}
#endif

namespace nimbtest
{
// Saves the previous flag, so a nested scope hands counting back to the outer scope when it ends.
AllocationScope::AllocationScope() : startCount (count), wasCounting (counting) { counting = true; }
AllocationScope::~AllocationScope() { counting = wasCounting; }
std::size_t AllocationScope::allocations() const { return count - startCount; }
} // namespace nimbtest

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc thrown by allocate into a null return.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

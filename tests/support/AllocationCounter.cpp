/*
 * Replaces every global operator new and delete form so that each allocation is counted on the
 * allocating thread while that thread is armed. ScopedAllocationCount arms the thread on
 * construction, after recording the current count and whether the thread was already armed. On
 * destruction it restores that earlier armed state, so scopes nest and an inner scope ending
 * leaves an outer one counting. Count reports how far the shared per-thread counter has grown
 * since construction. Allocations go to std::malloc or std::aligned_alloc, and every delete form
 * releases with std::free.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so allocations made on other threads never appear in a scope's count.
thread_local bool tArmed = false;
thread_local long tCount = 0;

void* CountedAlloc(std::size_t size)
{
  // The count rises before the allocation is tried, so a failed allocation is still counted.
  if (tArmed)
    ++tCount;
  // A zero-byte request becomes one byte, so a successful call returns a distinct non-null
  // pointer.
  if (size == 0)
    size = 1;
  return std::malloc(size);
}

void* CountedAlignedAlloc(std::size_t size, std::align_val_t align)
{
  if (tArmed)
    ++tCount;
  const std::size_t a = static_cast<std::size_t>(align);
  // std::aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
  // up: 20 bytes at alignment 16 gives (20 + 15) / 16 * 16 = 32, and 0 bytes becomes 1 and then
  // 16.
  const std::size_t rounded = ((size ? size : 1) + a - 1) / a * a;
  return std::aligned_alloc(a, rounded);
}
} // namespace

namespace vantrel::test
{
// mStart is read before arming, so the constructor's own work is never counted.
ScopedAllocationCount::ScopedAllocationCount() : mStart(tCount), mWasArmed(tArmed) { tArmed = true; }
// Restores the earlier state instead of clearing it, so an outer scope keeps counting after an
// inner one ends.
ScopedAllocationCount::~ScopedAllocationCount() { tArmed = mWasArmed; }
// The counter is shared by all scopes on the thread, so an outer scope's count includes what inner
// scopes saw.
long ScopedAllocationCount::Count() const { return tCount - mStart; }
} // namespace vantrel::test

void* operator new(std::size_t size)
{
  if (void* p = CountedAlloc(size))
    return p;
  throw std::bad_alloc();
}
// Array forms forward to the scalar form, so each array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms return null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align)
{
  if (void* p = CountedAlignedAlloc(size, align))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
  return CountedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
  return CountedAlignedAlloc(size, align);
}
// std::free releases memory from both std::malloc and std::aligned_alloc, so aligned and unaligned
// deletes share one body.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#pragma once
// Vectors for the large buffers of the meters (windows of seconds, histories of an hour) that
// start out as zeros. Their memory comes zeroed from the system instead of being written with
// zeros page by page, and clearing one only needs to zero the part written since (a meter
// reset, which may run on the audio thread, then costs what was measured, not an hour's
// history).
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zeroed_memory
{
// From this size on, memory comes straight from the system as zero pages, made resident here
// where the buffers are set up (so that no first write faults on the audio thread): the kernel
// does it in one go, far cheaper than a write and a fault per page. The C library's calloc may
// hand out a reused block and clear it by writing every page; it serves small blocks, systems
// without pre-faulted mappings, and builds checked by the address sanitizer, which watches its
// blocks.
inline constexpr std::size_t kMappedBytes = std::size_t{64} << 10;
#if defined(__linux__) && defined(MAP_POPULATE) && !defined(__SANITIZE_ADDRESS__)
#define VANTREL_ZEROED_MAPPED 1
#else
#define VANTREL_ZEROED_MAPPED 0
#endif

inline void* Allocate(std::size_t count, std::size_t size)
{
  if (count == 0)
    return nullptr;
  if (count > std::numeric_limits<std::size_t>::max() / size)
    throw std::bad_alloc();
#if VANTREL_ZEROED_MAPPED
  const std::size_t bytes = count * size;
  if (bytes >= kMappedBytes)
  {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                     -1, 0);
    if (p == MAP_FAILED)
      throw std::bad_alloc();
    return p;
  }
#endif
  void* p = std::calloc(count, size);
  if (!p)
    throw std::bad_alloc();
  return p;
}

inline void Free(void* p, [[maybe_unused]] std::size_t count, [[maybe_unused]] std::size_t size) noexcept
{
  if (!p)
    return;
#if VANTREL_ZEROED_MAPPED
  if (count * size >= kMappedBytes)
  {
    ::munmap(p, count * size);
    return;
  }
#endif
  std::free(p);
}
} // namespace zeroed_memory

template <class T>
struct ZeroedAllocator
{
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "zero bytes must be a valid value");
  using value_type = T;

  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
  {
  }

  T* allocate(std::size_t n) { return static_cast<T*>(zeroed_memory::Allocate(n, sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { zeroed_memory::Free(p, n, sizeof(T)); }

  // A value-initialised element is zero, which fresh memory already holds.
  template <class U>
  void construct(U*) noexcept
  {
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args)
  {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

// Size one only by constructing it (ZeroedVector<double>(n)): growing one in place (resize,
// assign of a larger size) would leave the new elements as the memory was.
template <class T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

// A vector of n zeros: the one it holds when it already has that size (zeroing the first
// `written` elements, the only ones that may be other than zero), else a new one.
template <class T>
void MakeZeros(ZeroedVector<T>& v, std::size_t n, std::size_t written)
{
  if (v.size() == n)
  {
    std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(written, n)), T{});
    return;
  }
  v = ZeroedVector<T>(n);
}

#pragma once
// Counts heap allocations made through operator new on the calling thread while a
// ScopedAllocationCount is alive. Used to prove that audio-path calls never allocate.
namespace vantrel::test
{
class ScopedAllocationCount
{
public:
  ScopedAllocationCount();
  ~ScopedAllocationCount();
  ScopedAllocationCount(const ScopedAllocationCount&) = delete;
  ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

  // Allocations seen on this thread since construction.
  long Count() const;

private:
  long mStart = 0;
  bool mWasArmed = false;
};
} // namespace vantrel::test

#pragma once
// Returns the value passed a set number of calls earlier (zeros until the line has filled).
// Runs over doubles (ValueDelayLine) or over an opaque 64-bit tag (TagDelayLine). Allocate
// takes the memory; SetLength and Process never allocate.
#include <algorithm>
#include <cstdint>
#include <vector>

template <typename T>
struct BasicValueDelayLine
{
  static_assert(sizeof(T) == 8, "the line carries 64-bit values");

  // Replaces the buffer by `capacity` zeros (at least 0); the length becomes the capacity.
  void Allocate(int32_t capacity)
  {
    mCapacity = std::max<int32_t>(capacity, 0);
    mBuffer.assign(static_cast<size_t>(mCapacity), T{});
    mLength = mCapacity;
    mPos = 0;
  }

  // A new length (clamped to 0 .. capacity) takes effect at once; the buffer is kept, and a
  // position beyond a shorter length wraps to 0 on the next call.
  void SetLength(int32_t length)
  {
    if (length != mLength)
      mLength = std::clamp<int32_t>(length, 0, mCapacity);
  }

  T Process(T value)
  {
    if (mLength <= 0)
      return value;
    const T out = mBuffer[mPos];
    mBuffer[mPos] = value;
    if (++mPos >= mLength)
      mPos = 0;
    return out;
  }

  // Process for each value in turn, the delayed values dropped.
  void Push(const T* values, int count)
  {
    ForEachRun(count, [values](T* slots, int done, int run) {
      std::copy(values + done, values + done + run, slots);
    });
  }

  // Process(0) `count` times; returns what the last call gives back (0 for no calls). Each
  // call reads its slot before clearing it, so the last call reads the last slot of the last
  // run before that run is cleared (a slot cleared by an earlier lap reads 0, as it would one
  // call at a time).
  T PushZeros(int count)
  {
    T last{};
    ForEachRun(count, [&last](T* slots, int, int run) {
      last = slots[run - 1];
      std::fill(slots, slots + run, T{});
    });
    return last;
  }

  std::vector<T> mBuffer;
  int32_t mCapacity = 0;
  int32_t mLength = 0;  // delay in calls; 0 passes values through
  int32_t mPos = 0;     // always below mCapacity

private:
  // The slots that `count` calls take, in runs up to the buffer's end: f(first slot, calls
  // before the run, run length). A position left past a shorter length takes one call, then
  // wraps. Nothing for a line of length 0 (Process passes values through).
  template <typename F>
  void ForEachRun(int count, F&& f)
  {
    if (mLength <= 0)
      return;
    for (int done = 0; done < count;)
    {
      const int run = std::min(count - done, std::max(mLength - mPos, 1));
      f(mBuffer.data() + mPos, done, run);
      mPos += run;
      if (mPos >= mLength)
        mPos = 0;
      done += run;
    }
  }
};

using ValueDelayLine = BasicValueDelayLine<double>;
using TagDelayLine = BasicValueDelayLine<uint64_t>;

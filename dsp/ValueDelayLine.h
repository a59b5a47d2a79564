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

  // Process for each value in turn, the delayed values dropped: the buffer takes the values
  // in runs up to its end (a position left past a shorter length takes one, then wraps).
  void Push(const T* values, int count)
  {
    if (mLength <= 0)
      return;
    for (int done = 0; done < count;)
    {
      const int run = std::min(count - done, std::max(mLength - mPos, 1));
      std::copy(values + done, values + done + run, mBuffer.begin() + mPos);
      mPos += run;
      if (mPos >= mLength)
        mPos = 0;
      done += run;
    }
  }

  std::vector<T> mBuffer;
  int32_t mCapacity = 0;
  int32_t mLength = 0;  // delay in calls; 0 passes values through
  int32_t mPos = 0;     // always below mCapacity
};

using ValueDelayLine = BasicValueDelayLine<double>;
using TagDelayLine = BasicValueDelayLine<uint64_t>;

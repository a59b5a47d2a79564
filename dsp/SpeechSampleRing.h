#pragma once
// The speech detector's input queue: a header followed directly by mCapacity 32-bit
// slots inside the detector's memory block. The detector sizes it at twice the larger
// of one analysis block and one call, so a write never catches up with the read side.
#include <algorithm>
#include <cstdint>

struct SampleRing
{
  float* mData = nullptr;  // the slots, which follow the header
  int32_t mCapacity = 0;
  int32_t mWritePos = 0;
  int32_t mReadPos = 0;

  int32_t Filled() const
  {
    const int32_t fill = mWritePos - mReadPos;
    return fill < 0 ? fill + mCapacity : fill;
  }

  // Both copy in runs up to the end of the slots, then wrap to slot 0.
  void Write(const float* values, int32_t count)
  {
    while (count > 0 && mCapacity > 0)
    {
      const int32_t run = std::min(count, mCapacity - mWritePos);
      std::copy(values, values + run, mData + mWritePos);
      values += run;
      count -= run;
      mWritePos = mWritePos + run < mCapacity ? mWritePos + run : 0;
    }
  }

  void Read(float* values, int32_t count)
  {
    while (count > 0 && mCapacity > 0)
    {
      const int32_t run = std::min(count, mCapacity - mReadPos);
      std::copy(mData + mReadPos, mData + mReadPos + run, values);
      values += run;
      count -= run;
      mReadPos = mReadPos + run < mCapacity ? mReadPos + run : 0;
    }
  }
};

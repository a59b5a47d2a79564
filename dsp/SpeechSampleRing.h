#pragma once
// The speech detector's input queue: a header followed directly by mCapacity 32-bit
// slots inside the detector's memory block. The detector sizes it at twice the larger
// of one analysis block and one call, so a write never catches up with the read side.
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

  void Write(const float* values, int32_t count)
  {
    for (int32_t i = 0; i < count; ++i)
    {
      mData[mWritePos] = values[i];
      mWritePos = mWritePos + 1 < mCapacity ? mWritePos + 1 : 0;
    }
  }

  void Read(float* values, int32_t count)
  {
    for (int32_t i = 0; i < count; ++i)
    {
      values[i] = mData[mReadPos];
      mReadPos = mReadPos + 1 < mCapacity ? mReadPos + 1 : 0;
    }
  }
};

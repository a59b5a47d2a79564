#pragma once
// Collects 100 ms of the mono mid signal for the speech detector. All memory is taken in
// Init; Add and Reset never allocate.
#include <algorithm>
#include <cstdint>
#include <vector>

struct SpeechBlockBuffer
{
  static constexpr double kBlockMs = 100.0;
  static constexpr double kBlockSeconds = kBlockMs * 0.001;

  // int(0.1 x fs) samples per block (at least one); both arrays allocated anew and cleared.
  void Init(double sampleRate)
  {
    mBlockMs = kBlockMs;
    mCapacity = std::max<int32_t>(1, static_cast<int32_t>(sampleRate * kBlockSeconds));
    mSamples.assign(static_cast<size_t>(mCapacity), 0.0f);
    mSpare.assign(static_cast<size_t>(mCapacity), 0.0f);
    mPos = 0;
    mFull = false;
  }

  void Reset()
  {
    std::fill(mSamples.begin(), mSamples.end(), 0.0f);
    std::fill(mSpare.begin(), mSpare.end(), 0.0f);
    mPos = 0;
    mFull = false;
  }

  // Stores one sample; mFull is true only on the sample that completed a block.
  void Add(float x)
  {
    mSamples[static_cast<size_t>(mPos)] = x;
    if (++mPos >= mCapacity)
    {
      mPos = 0;
      mFull = true;
    }
    else
    {
      mFull = false;
    }
  }

  std::vector<float> mSamples;
  std::vector<float> mSpare;  // allocated and cleared with mSamples, not otherwise used
  double mBlockMs = kBlockMs;
  int32_t mCapacity = 0;
  int32_t mPos = 0;
  bool mFull = false;
};

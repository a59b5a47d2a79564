// The meters' large buffers start as untouched zero memory, and their resets and re-sizings
// zero only what was written since: whatever was written before, a reset or a new Init must
// leave nothing but zeros behind, and the readings that follow must be those of a new meter.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/GatedIntegrator.h"
#include "dsp/LoudnessRangeMeter.h"
#include "dsp/MeanSquareWindow.h"
#include "dsp/ZeroedVector.h"

namespace
{
template <class Vector>
bool AllZeroBits(const Vector& v)
{
  for (const auto& x : v)
  {
    unsigned char bytes[sizeof(x)];
    std::memcpy(bytes, &x, sizeof(x));
    for (unsigned char b : bytes)
      if (b != 0)
        return false;
  }
  return true;
}

TEST(ZeroedVector, LargeAndSmallVectorsStartAsZerosAndCopyLikeAnyOther)
{
  for (size_t n : {size_t{3}, size_t{1} << 20})  // below and above the size taken from the system
  {
    SCOPED_TRACE(n);
    ZeroedVector<double> v(n);
    ASSERT_EQ(v.size(), n);
    EXPECT_TRUE(AllZeroBits(v));
    v[0] = 1.5;
    v[n - 1] = -2.5;
    const ZeroedVector<double> copy = v;
    EXPECT_EQ(copy, v);

    MakeZeros(v, n, n);  // same size: the written part cleared, the memory kept
    EXPECT_TRUE(AllZeroBits(v));
    v[n - 1] = 4.0;
    MakeZeros(v, n + 1, 0);  // another size: new zeros
    EXPECT_EQ(v.size(), n + 1);
    EXPECT_TRUE(AllZeroBits(v));
  }
}

// One meter with large buffers: how to make it, feed it one value, read it, and its buffers.
struct Subject
{
  const char* name;
  std::function<void(int)> init;  // capacity in values
  std::function<void(double)> feed;
  std::function<void()> reset;
  std::function<std::vector<double>()> reading;
  std::function<bool()> buffersAreZeros;
};

TEST(ZeroedBuffers, ResetsAndNewSetUpsLeaveOnlyZerosWhateverWasWrittenBefore)
{
  constexpr int kCapacity = 8;
  MeanSquareWindow window;
  GatedIntegrator integrator;
  LoudnessRangeMeter range;
  const Subject subjects[] = {
    {"mean-square window", [&](int n) { window.Init(n, 0.5, 1000.0); },
     [&](double v) { window.AddPower(v); }, [&] { window.Reset(); },
     [&] { return std::vector<double>{window.mCurrent, window.mMaxCurrent, window.mBlockMean}; },
     [&] { return AllZeroBits(window.mRing); }},
    {"gated integrator", [&](int n) { integrator.Init(n); }, [&](double v) { integrator.AddBlock(v); },
     [&] { integrator.Reset(); },
     [&] { return std::vector<double>{integrator.mIntegratedLufs, integrator.mUngatedLufs}; },
     [&] { return AllZeroBits(integrator.mRing) && AllZeroBits(integrator.mRingLufs); }},
    {"loudness range", [&](int n) { range.Init(n, -70.0, -20.0, 10.0, 95.0); },
     [&](double v) { range.AddShortTerm(v); }, [&] { range.Reset(); },
     [&] { return std::vector<double>{range.mRangeLu, range.mLowLufs, range.mHighLufs}; },
     [&] { return AllZeroBits(range.mBins) && AllZeroBits(range.mSorted); }},
  };
  struct Case
  {
    const char* what;
    int fed;          // values fed before the clearing
    bool byNewInit;   // else by a reset
  };
  const Case cases[] = {
    {"part of the ring, reset", 5, false},
    {"round the ring, reset", 2 * kCapacity + 3, false},
    {"part of the ring, Init again", 5, true},
    {"round the ring, Init again", 2 * kCapacity + 3, true},
  };
  for (const Subject& s : subjects)
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(s.name) + ": " + c.what);
      s.init(kCapacity);
      for (int i = 0; i < c.fed; ++i)
        s.feed(0.01 * (i + 1));
      if (c.byNewInit)
        s.init(kCapacity);
      else
        s.reset();
      EXPECT_TRUE(s.buffersAreZeros());
      // What follows reads as it does on a new meter.
      std::vector<std::vector<double>> after;
      for (int i = 0; i < kCapacity + 2; ++i)
      {
        s.feed(0.02 * (i % 3 + 1));
        after.push_back(s.reading());
      }
      s.init(kCapacity + 1);
      s.init(kCapacity);
      for (int i = 0; i < kCapacity + 2; ++i)
      {
        s.feed(0.02 * (i % 3 + 1));
        EXPECT_EQ(s.reading(), after[static_cast<size_t>(i)]) << "value " << i;
      }
    }
}

TEST(ZeroedBuffers, TheIntegratorsPrefixesAreZerosAfterANewInitAtTheSameSize)
{
  GatedIntegrator g;
  g.Init(16);
  for (int i = 0; i < 40; ++i)
    g.AddBlock(0.001 * (i % 7 + 1));
  g.Reset();
  g.AddBlock(0.5);  // written again after the reset, but less far
  g.Init(16);
  EXPECT_TRUE(AllZeroBits(g.mGatedSumBefore));
  EXPECT_TRUE(AllZeroBits(g.mGatedCountBefore));
}
} // namespace

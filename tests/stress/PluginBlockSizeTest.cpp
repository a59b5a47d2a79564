// The plug-in's output and read-outs do not depend on how the host cuts the audio into
// blocks: 1, 2, 3, 17, 64, 512, 4096 and 8192 frames and an irregular pattern with zero-frame
// blocks all give, sample for sample, what one block of the whole signal gives.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dsp/SpeechTestSignals.h"
#include "tests/stress/PluginStress.h"

using namespace stresstest;

namespace
{
constexpr double kSeconds = 4.0;
constexpr int kDeclaredBlockSize = 8192;
constexpr double kBurstGain = 4.0;          // bursts well over the ceiling, so the limiter works
constexpr double kBurstPeriodSeconds = 0.7;
constexpr double kBurstSeconds = 0.05;
constexpr double kSpeechGain = 2.0;

// Speech (when the fixture exists, else a two-tone programme) with loud bursts.
Stereo MakeMaterial(double& rate)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  rate = speechtest::kFixtureRate;
  const size_t frames = Frames(kSeconds, rate);
  Stereo s = MakeProgramme(0.2, rate, frames);
  if (speech.size() >= frames)
  {
    for (size_t n = 0; n < frames; ++n)
    {
      s.mL[n] = kSpeechGain * speech[n];
      s.mR[n] = 0.5 * s.mR[n] + kSpeechGain * speech[n];
    }
  }
  const size_t period = Frames(kBurstPeriodSeconds, rate);
  const size_t burst = Frames(kBurstSeconds, rate);
  for (size_t n = 0; n < frames; ++n)
    if (n % period < burst)
    {
      s.mL[n] *= kBurstGain;
      s.mR[n] *= kBurstGain;
    }
  return s;
}

bool SameReadings(const vantrel::MeterSnapshot& a, const vantrel::MeterSnapshot& b)
{
  return a.mEBUIntegratedLufs == b.mEBUIntegratedLufs && a.mEBUHasData == b.mEBUHasData &&
         a.mEBUShortTermMaxLufs == b.mEBUShortTermMaxLufs && a.mEBUShortTermHasBlock == b.mEBUShortTermHasBlock &&
         a.mRMSIntegratedDb == b.mRMSIntegratedDb && a.mRMSShortTermMaxDb == b.mRMSShortTermMaxDb &&
         a.mDialogLufs == b.mDialogLufs && a.mDialogHasData == b.mDialogHasData &&
         a.mTruePeakHoldL == b.mTruePeakHoldL && a.mTruePeakHoldR == b.mTruePeakHoldR;
}
} // namespace

TEST(StressPluginBlockSize, EveryBlockPatternGivesTheOutputOfOneBigBlock)
{
  double rate = 0.0;
  const Stereo in = MakeMaterial(rate);
  const std::vector<std::vector<int>> kPatterns = {
    {1}, {2}, {3}, {17}, {64}, {512}, {4096}, {8192},
    {1, 0, 7, 300, 0, 0, 4096, 33, 8192, 2, 511, 129, 1000},  // irregular, with zero-frame blocks
  };
  for (int mode = 0; mode < vantrel::kNumMeasureModes; ++mode)
  {
    for (bool limiter : {true, false})
    {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", limiter " << limiter);
      auto whole = MakePlugin(rate, kDeclaredBlockSize, mode, limiter);
      Stereo expected = SizedLike(in);
      ProcessInBlocks(*whole, in, expected, {static_cast<int>(in.Size())});
      const vantrel::MeterSnapshot expectedReadings = Plug(*whole).GetMeterReadings();
      if (mode == vantrel::kMeasureEBUIL)
      {
        EXPECT_TRUE(expectedReadings.mEBUHasData) << "the material must be measured";
      }

      for (const std::vector<int>& pattern : kPatterns)
      {
        SCOPED_TRACE(testing::Message() << "blocks of " << pattern[0] << (pattern.size() > 1 ? " and more" : ""));
        auto h = MakePlugin(rate, kDeclaredBlockSize, mode, limiter);
        Stereo out = SizedLike(in);
        ProcessInBlocks(*h, in, out, pattern);
        int differing = 0;
        for (size_t n = 0; n < in.Size(); ++n)
          if (out.mL[n] != expected.mL[n] || out.mR[n] != expected.mR[n])
            ++differing;
        EXPECT_EQ(differing, 0) << "output samples that differ from the one-block run";
        EXPECT_TRUE(SameReadings(Plug(*h).GetMeterReadings(), expectedReadings));
      }
    }
  }
}

// A host may call with zero frames, and with null channel pointers then; nothing is read,
// written or counted.
TEST(StressPluginBlockSize, AZeroFrameBlockIsHarmless)
{
  constexpr double kRate = 48000.0;
  constexpr int kBlock = 512;
  auto h = MakePlugin(kRate, kBlock, vantrel::kMeasureRMSIL, true);
  auto& plug = Plug(*h);
  const Stereo in = MakeProgramme(0.3, kRate, kBlock);
  Stereo out = SizedLike(in);
  ProcessInBlocks(*h, in, out, {kBlock});
  const vantrel::MeterSnapshot before = plug.GetMeterReadings();
  const int32_t countBefore = plug.mMeterSampleCount;

  double* nullChannels[2] = {nullptr, nullptr};
  plug.ProcessBlock(nullChannels, nullChannels, 0);
  h->ProcessBlock(nullChannels, 2, nullChannels, 2, 0);
  h->ProcessBlock(nullptr, 0, nullptr, 0, 0);
  EXPECT_TRUE(SameReadings(plug.GetMeterReadings(), before));
  EXPECT_EQ(plug.mMeterSampleCount, countBefore);

  // And the stream carries on as if the empty blocks had not been there.
  auto reference = MakePlugin(kRate, kBlock, vantrel::kMeasureRMSIL, true);
  const Stereo two = MakeProgramme(0.3, kRate, 2 * kBlock);
  Stereo outA = SizedLike(two);
  Stereo outB = SizedLike(two);
  ProcessInBlocks(*reference, two, outB, {kBlock});
  ProcessInBlocks(*h, two, outA, {kBlock}, kBlock);
  for (size_t n = kBlock; n < two.Size(); ++n)
    ASSERT_EQ(outA.mL[n], outB.mL[n]) << "sample " << n;
}

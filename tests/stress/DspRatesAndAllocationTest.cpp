// The signal-processing objects across every sample rate a host may choose: set up, process,
// reset and switch between rates again and again (the ASan build's leak check runs at exit),
// the limiter's latency at each rate, and no heap allocation in Process or Reset after set-up,
// with programme and hostile input alike.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/EBULoudnessMeter.h"
#include "dsp/RMSMeter.h"
#include "dsp/TruePeakLimiter.h"
#include "tests/stress/StressSignals.h"
#include "tests/support/AllocationCounter.h"

using namespace stresstest;

namespace
{
constexpr double kRates[] = {8000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 384000.0};
constexpr double kSegmentSeconds = 0.25;
constexpr double kProgrammeAmplitude = 0.3;
constexpr double kCeilingDb = -1.0;
constexpr double kRMSMinWindowMs = 100.0;
constexpr double kRMSWindowMs = 600.0;
constexpr double kDialogWindowMs = 3000.0;
// The limiter's latency: 127, and 134 where the 2x true-peak detector runs (its longer lag takes a
// detector delay of 12 instead of 5).
int LimiterLatencyAt(double rate)
{
  return rate > 48000.0 && rate <= 96000.0 ? 134 : 127;
}
constexpr int kSwitchRounds = 3;

// The four objects the plug-in owns, set up the way it sets them up.
struct Objects
{
  void Init(double rate)
  {
    mLimiter.Init(rate);
    mLimiter.SetParams(0.0, kCeilingDb, kCeilingDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    mRMS.Init(kRMSMinWindowMs, kRMSWindowMs, rate);
    mRMS.SetWindowMs(kRMSWindowMs);
    mEBU.Init(rate);
    mDialog.Init(rate, kDialogWindowMs);
  }
  void Reset()
  {
    mLimiter.Reset();
    mLimiter.ResetMeters();
    mLimiter.ClearState();
    mRMS.Reset();
    mEBU.Reset();
    mDialog.Reset();
  }
  // Every sample through the limiter and all three meters; counts bad limiter outputs.
  int Process(const Stereo& s)
  {
    int bad = 0;
    for (size_t n = 0; n < s.Size(); ++n)
    {
      mLimiter.Process(s.mL[n], s.mR[n], 0.0, 0, 1.0);
      const double l = mLimiter.mOutL;
      const double r = mLimiter.mOutR;
      if (!std::isfinite(l) || !std::isfinite(r) || std::fabs(l) > mLimiter.mClipLevel ||
          std::fabs(r) > mLimiter.mClipLevel)
        ++bad;
      mRMS.Process(l, r);
      mEBU.Process(l, r);
      mDialog.Process(l, r);
    }
    return bad;
  }

  TruePeakLimiter mLimiter;
  RMSMeter mRMS;
  EBULoudnessMeter mEBU;
  DialogLoudnessMeter mDialog;
};

void ExpectFiniteReadings(const Objects& o)
{
  EXPECT_TRUE(std::isfinite(o.mRMS.GetIntegrated()));
  EXPECT_TRUE(std::isfinite(o.mRMS.GetShortTermMax()));
  EXPECT_TRUE(std::isfinite(o.mEBU.mIntegrator.mIntegratedLufs));
  EXPECT_TRUE(std::isfinite(o.mEBU.GetShortTermMax()));
  EXPECT_TRUE(std::isfinite(o.mDialog.GetDialogLoudness()));
  EXPECT_TRUE(std::isfinite(o.mLimiter.mMeters[kLimiterMeterOutL].mHold));
}
} // namespace

TEST(StressDspRates, InitProcessResetAndSwitchBetweenEveryRate)
{
  auto o = std::make_unique<Objects>();
  for (int round = 0; round < kSwitchRounds; ++round)
  {
    // Up the list, down it, then every rate beside its far neighbour.
    for (size_t i = 0; i < std::size(kRates); ++i)
    {
      const size_t k = round == 0 ? i : round == 1 ? std::size(kRates) - 1 - i
                                                   : (i % 2 == 0 ? i / 2 : std::size(kRates) - 1 - i / 2);
      const double rate = kRates[k];
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << rate << " Hz");
      o->Init(rate);
      EXPECT_EQ(o->mLimiter.GetLatency(), LimiterLatencyAt(rate));
      const Stereo programme = MakeProgramme(kProgrammeAmplitude, rate, Frames(kSegmentSeconds, rate));
      EXPECT_EQ(o->Process(programme), 0);
      o->Reset();
      EXPECT_EQ(o->mLimiter.GetLatency(), LimiterLatencyAt(rate));
      EXPECT_EQ(o->Process(MakeHostile(Hostile::kSquareFullScale, rate, Frames(kSegmentSeconds, rate))), 0);
      ExpectFiniteReadings(*o);
    }
  }
}

TEST(StressDspRates, ProcessAndResetNeverAllocateAtAnyRate)
{
  auto o = std::make_unique<Objects>();
  for (double rate : kRates)
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    o->Init(rate);
    const Stereo programme = MakeProgramme(kProgrammeAmplitude, rate, Frames(kSegmentSeconds, rate));
    const Stereo square = MakeHostile(Hostile::kSquareFullScale, rate, Frames(kSegmentSeconds, rate));
    const Stereo fade = MakeHostile(Hostile::kFadeToDenormal, rate, Frames(kSegmentSeconds, rate));
    vantrel::test::ScopedAllocationCount count;
    o->Process(programme);
    o->Process(square);
    o->Reset();
    o->Process(fade);
    o->Process(programme);
    EXPECT_EQ(count.Count(), 0);
  }
}

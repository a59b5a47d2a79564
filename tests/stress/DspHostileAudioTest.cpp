// Hostile audio straight into the signal-processing objects: NaN, infinities, subnormals,
// full-scale squares, large DC and Nyquist. The limiter must never let a non-finite sample or
// one above its clamp level out; after the hostile stretch and a reset every meter must read
// what a fresh meter reads for the same programme.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/EBULoudnessMeter.h"
#include "dsp/RMSMeter.h"
#include "dsp/TruePeakLimiter.h"
#include "tests/dsp/SpeechTestSignals.h"
#include "tests/stress/StressSignals.h"
#include "tests/support/AllocationCounter.h"

using namespace stresstest;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kHostileSeconds = 2.0;
// One short-term window (3 s) and two blocks more: every window has left the hostile stretch.
constexpr double kRecoverySeconds = 3.2;
constexpr double kProgrammeAmplitude = 0.1;
constexpr double kCeilingDb = -1.0;
constexpr double kRMSMinWindowMs = 100.0;
constexpr double kRMSWindowMs = 600.0;
constexpr double kDialogWindowMs = 3000.0;
constexpr int kLimiterLatency = 127;

template <class Meter>
void Feed(Meter& meter, const Stereo& s)
{
  for (size_t n = 0; n < s.Size(); ++n)
    meter.Process(s.mL[n], s.mR[n]);
}

struct EBUReadings
{
  double mIntegrated = 0.0;
  double mShortTermMax = 0.0;
};

EBUReadings Read(const EBULoudnessMeter& m)
{
  return {m.mIntegrator.mIntegratedLufs, m.GetShortTermMax()};
}

void InitRMS(RMSMeter& m, double rate)
{
  m.Init(kRMSMinWindowMs, kRMSWindowMs, rate);
  m.SetWindowMs(kRMSWindowMs);
}

void InitLimiter(TruePeakLimiter& limiter, double rate)
{
  limiter.Init(rate);
  limiter.SetParams(0.0, kCeilingDb, kCeilingDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
}
} // namespace

TEST(StressDspHostile, EBUMeterReadsAsFreshAfterHostileInputAndReset)
{
  const Stereo programme = MakeProgramme(kProgrammeAmplitude, kRate, Frames(kRecoverySeconds, kRate));
  auto fresh = std::make_unique<EBULoudnessMeter>();
  fresh->Init(kRate);
  Feed(*fresh, programme);
  const EBUReadings expected = Read(*fresh);
  ASSERT_TRUE(fresh->mIntegrator.HasData());

  for (Hostile kind : kAllHostile)
  {
    SCOPED_TRACE(HostileName(kind));
    auto m = std::make_unique<EBULoudnessMeter>();
    m->Init(kRate);
    Feed(*m, MakeHostile(kind, kRate, Frames(kHostileSeconds, kRate)));
    if (!IsNonFinite(kind))
    {
      EXPECT_TRUE(std::isfinite(m->mIntegrator.mIntegratedLufs));
      EXPECT_TRUE(std::isfinite(m->GetShortTermMax()));
    }
    m->Reset();
    Feed(*m, programme);
    const EBUReadings got = Read(*m);
    EXPECT_EQ(got.mIntegrated, expected.mIntegrated);
    EXPECT_EQ(got.mShortTermMax, expected.mShortTermMax);
  }
}

TEST(StressDspHostile, RMSMeterReadsAsFreshAfterHostileInputAndReset)
{
  const Stereo programme = MakeProgramme(kProgrammeAmplitude, kRate, Frames(kRecoverySeconds, kRate));
  RMSMeter fresh;
  InitRMS(fresh, kRate);
  Feed(fresh, programme);

  for (Hostile kind : kAllHostile)
  {
    SCOPED_TRACE(HostileName(kind));
    RMSMeter m;
    InitRMS(m, kRate);
    Feed(m, MakeHostile(kind, kRate, Frames(kHostileSeconds, kRate)));
    if (!IsNonFinite(kind))
    {
      EXPECT_TRUE(std::isfinite(m.GetIntegrated()));
      EXPECT_TRUE(std::isfinite(m.GetShortTermMax()));
    }
    m.Reset();
    Feed(m, programme);
    EXPECT_EQ(m.GetIntegrated(), fresh.GetIntegrated());
    EXPECT_EQ(m.GetShortTermMax(), fresh.GetShortTermMax());
  }
}

// The speech detector and the gate's delay lines carry on through a reset, so the dialogue
// value after a reset may differ from a fresh meter's by the blocks the detector still
// remembers; it must be finite and close. Only finite hostile input: the plug-in hands the
// meters 0 for every non-finite input sample, and the gate's delay lines would otherwise
// carry a NaN block mean across the reset.
TEST(StressDspHostile, DialogMeterRecoversAfterHostileInputAndReset)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated";
  constexpr double kSpeechRate = speechtest::kFixtureRate;
  constexpr double kToleranceLu = 0.5;
  Stereo programme;
  programme.mL.assign(speech.begin(), speech.end());
  programme.mR = programme.mL;

  auto fresh = std::make_unique<DialogLoudnessMeter>();
  fresh->Init(kSpeechRate, kDialogWindowMs);
  Feed(*fresh, programme);
  ASSERT_TRUE(fresh->mGate.HasData());
  const double expected = fresh->GetDialogLoudness();

  for (Hostile kind : kAllHostile)
  {
    if (IsNonFinite(kind))
      continue;
    SCOPED_TRACE(HostileName(kind));
    auto m = std::make_unique<DialogLoudnessMeter>();
    m->Init(kSpeechRate, kDialogWindowMs);
    Feed(*m, MakeHostile(kind, kSpeechRate, Frames(kHostileSeconds, kSpeechRate)));
    EXPECT_TRUE(std::isfinite(m->GetDialogLoudness()));
    m->Reset();
    Feed(*m, programme);
    EXPECT_TRUE(m->mGate.HasData());
    EXPECT_NEAR(m->GetDialogLoudness(), expected, kToleranceLu);
  }
}

// Programme, a hostile stretch, then programme again: every output sample is finite and within
// the clamp level, and once the hostile stretch has passed through, the programme (far below
// the ceiling) comes out untouched, delayed by the latency.
TEST(StressDspHostile, LimiterNeverPassesANonFiniteOrOverCeilingSample)
{
  constexpr double kLeadSeconds = 0.5;
  constexpr double kTailSeconds = 2.0;
  constexpr double kSettledSeconds = 1.0;  // the last second of the tail is compared
  constexpr double kUntouchedTolerance = 1e-12;
  const size_t lead = Frames(kLeadSeconds, kRate);
  const size_t hostileFrames = Frames(kHostileSeconds, kRate);
  const size_t tail = Frames(kTailSeconds, kRate);

  for (Hostile kind : kAllHostile)
  {
    SCOPED_TRACE(HostileName(kind));
    const Stereo hostile = MakeHostile(kind, kRate, hostileFrames);
    const Stereo programme = MakeProgramme(kProgrammeAmplitude, kRate, lead + hostileFrames + tail);
    Stereo in = programme;
    std::copy(hostile.mL.begin(), hostile.mL.end(), in.mL.begin() + static_cast<long>(lead));
    std::copy(hostile.mR.begin(), hostile.mR.end(), in.mR.begin() + static_cast<long>(lead));

    auto limiter = std::make_unique<TruePeakLimiter>();
    InitLimiter(*limiter, kRate);
    ASSERT_EQ(limiter->GetLatency(), kLimiterLatency);
    int bad = 0;
    int differing = 0;
    for (size_t n = 0; n < in.Size(); ++n)
    {
      limiter->Process(in.mL[n], in.mR[n], 0.0, 0, 1.0);
      const double outs[] = {limiter->mOutL, limiter->mOutR};
      for (double y : outs)
        if (!std::isfinite(y) || std::fabs(y) > limiter->mClipLevel)
          ++bad;
      if (n >= in.Size() - Frames(kSettledSeconds, kRate))
      {
        const size_t src = n - kLimiterLatency;
        if (std::fabs(limiter->mOutL - programme.mL[src]) > kUntouchedTolerance ||
            std::fabs(limiter->mOutR - programme.mR[src]) > kUntouchedTolerance)
          ++differing;
      }
    }
    EXPECT_EQ(bad, 0) << "output samples non-finite or above the clamp level";
    EXPECT_TRUE(std::isfinite(limiter->mMeters[kLimiterMeterOutL].mHold));
    EXPECT_TRUE(std::isfinite(limiter->mMeters[kLimiterMeterOutR].mHold));
    EXPECT_EQ(differing, 0) << "settled output samples that are not the delayed programme";
  }
}

TEST(StressDspHostile, LimiterResetAndClearStateLeaveNoHostileSampleBehind)
{
  for (Hostile kind : kAllHostile)
  {
    SCOPED_TRACE(HostileName(kind));
    auto limiter = std::make_unique<TruePeakLimiter>();
    InitLimiter(*limiter, kRate);
    const Stereo hostile = MakeHostile(kind, kRate, Frames(kHostileSeconds, kRate));
    for (size_t n = 0; n < hostile.Size(); ++n)
      limiter->Process(hostile.mL[n], hostile.mR[n], 0.0, 0, 1.0);
    limiter->ClearState();
    int bad = 0;
    for (int n = 0; n < 2 * kLimiterLatency; ++n)
    {
      limiter->Process(0.0, 0.0, 0.0, 0, 1.0);
      if (limiter->mOutL != 0.0 || limiter->mOutR != 0.0)
        ++bad;
    }
    EXPECT_EQ(bad, 0) << "silence in after ClearState must give silence out";
  }
}

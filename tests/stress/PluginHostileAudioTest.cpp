// Hostile audio through the whole plug-in, in every measurement mode with the limiter on and
// off: the output stays finite (and within the ceiling's clamp level while the limiter runs),
// the published read-outs stay finite, and after the hostile stretch and a "Reset Meter" the
// read-outs after one window are those of an instance that never saw the hostile stretch.
// A non-finite input sample is taken as 0 before the match gain.
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <gtest/gtest.h>

#include "dsp/Levels.h"
#include "tests/stress/PluginStress.h"

using namespace stresstest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kLeadSeconds = 1.0;
constexpr double kHostileSeconds = 1.0;
constexpr double kSettleSeconds = 2.0;    // the limiter's gain recovers from the hostile stretch
constexpr double kWindowSeconds = 3.2;    // one short-term window and two blocks
constexpr double kProgrammeAmplitude = 0.1;
constexpr double kCeilingDb = -1.0;       // the default ceiling
constexpr double kClampMarginDb = 0.01;   // the limiter's final clamp sits this far above it
constexpr double kUnroundedToleranceLu = 1e-9;
constexpr double kUnroundedTolerancePeak = 1e-12;

bool Finite(const vantrel::MeterSnapshot& s)
{
  return std::isfinite(s.mEBUIntegratedLufs) && std::isfinite(s.mEBUShortTermMaxLufs) &&
         std::isfinite(s.mRMSIntegratedDb) && std::isfinite(s.mRMSShortTermMaxDb) && std::isfinite(s.mDialogLufs) &&
         std::isfinite(s.mTruePeakHoldL) && std::isfinite(s.mTruePeakHoldR);
}

// Lead, hostile stretch (or programme for the reference), settling, Reset Meter, one window.
struct RunResult
{
  int mBadSamples = 0;     // non-finite, or above the clamp level while the limiter runs
  int mNonFiniteReadings = 0;
  vantrel::MeterSnapshot mAfterReset;
};

RunResult RunWith(int mode, bool limiter, const Stereo* hostile)
{
  const size_t lead = Frames(kLeadSeconds, kRate);
  const size_t hostileFrames = Frames(kHostileSeconds, kRate);
  const size_t settle = Frames(kSettleSeconds, kRate);
  const size_t total = lead + hostileFrames + settle + Frames(kWindowSeconds, kRate);
  Stereo in = MakeProgramme(kProgrammeAmplitude, kRate, total);
  if (hostile)
    Splice(in, *hostile, lead);
  Stereo out = SizedLike(in);
  const double clampLevel = std::exp((kCeilingDb + kClampMarginDb) * kLnGainPerDb);

  RunResult run;
  auto h = MakePlugin(kRate, kBlock, mode, limiter);
  const size_t resetAt = lead + hostileFrames + settle;
  for (size_t pos = 0; pos < total; pos += kBlock)
  {
    if (pos == resetAt - resetAt % kBlock)
      PressResetMeter(*h);
    ProcessInBlocks(*h, in, out, {kBlock}, pos, pos + kBlock);
    if (!Finite(Plug(*h).GetMeterReadings()))
      ++run.mNonFiniteReadings;
  }
  for (size_t n = 0; n < total; ++n)
    for (double y : {out.mL[n], out.mR[n]})
      if (!std::isfinite(y) || (limiter && std::fabs(y) > clampLevel))
        ++run.mBadSamples;
  run.mAfterReset = Plug(*h).GetMeterReadings();
  return run;
}
} // namespace

TEST(StressPluginHostile, OutputStaysFiniteAndReadingsRecoverAfterAReset)
{
  for (int mode = 0; mode < vantrel::kNumMeasureModes; ++mode)
  {
    for (bool limiter : {true, false})
    {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", limiter " << limiter);
      const RunResult reference = RunWith(mode, limiter, nullptr);
      for (Hostile kind : kAllHostile)
      {
        SCOPED_TRACE(HostileName(kind));
        const Stereo hostile = MakeHostile(kind, kRate, Frames(kHostileSeconds, kRate));
        const RunResult run = RunWith(mode, limiter, &hostile);
        // Without the limiter a DC of 1000 leaves at 1000: large but finite.
        EXPECT_EQ(run.mBadSamples, 0);
        EXPECT_EQ(run.mNonFiniteReadings, 0);
        const vantrel::MeterSnapshot& a = run.mAfterReset;
        const vantrel::MeterSnapshot& b = reference.mAfterReset;
        // The limiter's gain may settle an ulp away from 1 after the hostile stretch, so the
        // unrounded values are compared to far below what any read-out shows.
        EXPECT_NEAR(a.mEBUIntegratedLufs, b.mEBUIntegratedLufs, kUnroundedToleranceLu);
        EXPECT_EQ(a.mEBUShortTermMaxLufs, b.mEBUShortTermMaxLufs);
        EXPECT_EQ(a.mRMSIntegratedDb, b.mRMSIntegratedDb);
        EXPECT_EQ(a.mRMSShortTermMaxDb, b.mRMSShortTermMaxDb);
        EXPECT_EQ(a.mDialogLufs, b.mDialogLufs);
        EXPECT_NEAR(a.mTruePeakHoldL, b.mTruePeakHoldL, kUnroundedTolerancePeak);
        EXPECT_NEAR(a.mTruePeakHoldR, b.mTruePeakHoldR, kUnroundedTolerancePeak);
      }
    }
  }
}

// Non-finite input samples become 0 before the match gain: with the limiter off the output
// carries 0 at exactly those samples and the input times the gain everywhere else, and the
// meters measure what they measure for the same signal with zeros there.
TEST(StressPluginHostile, NonFiniteInputSamplesAreTakenAsZero)
{
  constexpr double kMatchGainDb = 6.0;
  const double gain = std::exp(kMatchGainDb * kLnGainPerDb);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Bad
  {
    size_t mFrame;
    int mChannel;
    double mValue;
  };
  const Bad kBad[] = {{0, 0, kNaN}, {100, 1, kInf}, {101, 0, -kInf}, {4799, 0, kNaN}, {4799, 1, kNaN},
                      {20000, 1, -kNaN}};
  const Stereo clean = MakeProgramme(kProgrammeAmplitude, kRate, Frames(kWindowSeconds, kRate));
  Stereo withBad = clean;
  Stereo withZeros = clean;
  for (const Bad& b : kBad)
  {
    (b.mChannel == 0 ? withBad.mL : withBad.mR)[b.mFrame] = b.mValue;
    (b.mChannel == 0 ? withZeros.mL : withZeros.mR)[b.mFrame] = 0.0;
  }
  for (int mode = 0; mode < vantrel::kNumMeasureModes; ++mode)
  {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    auto a = MakePlugin(kRate, kBlock, mode, false);
    auto b = MakePlugin(kRate, kBlock, mode, false);
    SetParam(*a, vantrel::kMatchGain, kMatchGainDb);
    SetParam(*b, vantrel::kMatchGain, kMatchGainDb);
    Stereo outA = SizedLike(clean);
    Stereo outB = SizedLike(clean);
    ProcessInBlocks(*a, withBad, outA, {kBlock});
    ProcessInBlocks(*b, withZeros, outB, {kBlock});
    int differing = 0;
    for (size_t n = 0; n < clean.Size(); ++n)
      if (outA.mL[n] != outB.mL[n] || outA.mR[n] != outB.mR[n])
        ++differing;
    for (const Bad& bad : kBad)
      EXPECT_EQ((bad.mChannel == 0 ? outA.mL : outA.mR)[bad.mFrame], 0.0) << "frame " << bad.mFrame;
    EXPECT_NEAR(outA.mL[1], clean.mL[1] * gain, 1e-12) << "the gain applies to the good samples";
    EXPECT_EQ(differing, 0);
    const vantrel::MeterSnapshot ra = Plug(*a).GetMeterReadings();
    const vantrel::MeterSnapshot rb = Plug(*b).GetMeterReadings();
    EXPECT_EQ(ra.mEBUIntegratedLufs, rb.mEBUIntegratedLufs);
    EXPECT_EQ(ra.mEBUShortTermMaxLufs, rb.mEBUShortTermMaxLufs);
    EXPECT_EQ(ra.mRMSIntegratedDb, rb.mRMSIntegratedDb);
    EXPECT_EQ(ra.mRMSShortTermMaxDb, rb.mRMSShortTermMaxDb);
    EXPECT_EQ(ra.mDialogLufs, rb.mDialogLufs);
  }
}

#if defined(__x86_64__) || defined(__SSE2__)
// Subnormals are flushed while a block runs (the output of subnormal input times the gain is
// 0), and whatever floating-point mode the host's thread had, it has again afterwards.
TEST(StressPluginHostile, ProcessBlockFlushesSubnormalsAndRestoresTheCallersMode)
{
  constexpr unsigned kFlushToZero = 0x8000u;
  constexpr unsigned kDenormalsAreZero = 0x0040u;
  constexpr unsigned kRoundTowardZero = 0x6000u;
  constexpr unsigned kExceptionFlags = 0x003fu;  // sticky status bits, not part of the mode
  const unsigned original = _mm_getcsr();
  const unsigned base = original & ~(kFlushToZero | kDenormalsAreZero | kExceptionFlags);
  const unsigned kModes[] = {base, base | kFlushToZero, base | kFlushToZero | kDenormalsAreZero,
                             (base & ~kRoundTowardZero) | kRoundTowardZero};
  auto h = MakePlugin(kRate, kBlock, vantrel::kMeasureEBUIL, false);
  const Stereo in = MakeHostile(Hostile::kDenormal, kRate, kBlock);
  for (unsigned mode : kModes)
  {
    SCOPED_TRACE(testing::Message() << "MXCSR " << std::hex << mode);
    Stereo out = SizedLike(in);
    double* ins[2] = {const_cast<double*>(in.mL.data()), const_cast<double*>(in.mR.data())};
    double* outs[2] = {out.mL.data(), out.mR.data()};
    _mm_setcsr(mode);
    h->ProcessBlock(ins, 2, outs, 2, kBlock);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(original);
    EXPECT_EQ(after & ~kExceptionFlags, mode & ~kExceptionFlags);
    int nonZero = 0;
    for (size_t n = 0; n < out.Size(); ++n)
      if (out.mL[n] != 0.0 || out.mR[n] != 0.0)
        ++nonZero;
    EXPECT_EQ(nonZero, 0) << "subnormal input is read as 0 inside the block";
  }
}
#endif

// Finite samples far over full scale (a float file holds up to about 1.8e308): with the limiter
// on they leave limited to the ceiling, keeping their sign and their shape (a sine stays a sine,
// not a square or silence), also where the match gain takes them past the largest double; with
// the limiter off they leave as input times gain, whatever that is.
TEST(StressPluginHostile, HugeFiniteInputIsLimitedOrPassedTimesTheGain)
{
  constexpr double kMatchGainDb = 6.0;
  constexpr double kSeconds = 0.5;
  constexpr double kSettledSeconds = 0.1;
  constexpr double kLargest = std::numeric_limits<double>::max();
  // RMS of the limited output relative to the ceiling: a sine of amplitude 1 has 0.707.
  constexpr double kSineLow = 0.66;
  constexpr double kSineHigh = 0.76;
  struct Row
  {
    double mAmplitude;
    double mRmsLow;
    double mRmsHigh;
  };
  const Row kRows[] = {
      {1e3, kSineLow, kSineHigh},   {1e8, kSineLow, kSineHigh},   {1e9, kSineLow, kSineHigh},
      {1e12, kSineLow, kSineHigh},  {1e16, kSineLow, kSineHigh},  {1e17, kSineLow, kSineHigh},
      {1e100, kSineLow, kSineHigh}, {1e300, kSineLow, kSineHigh},
      // Times the gain this overflows; the limiter takes it as the largest level it handles,
      // where all but the zero crossings are equally loud: a square, whose overshoot between
      // samples keeps it a little under the ceiling.
      {kLargest, 0.5, 1.0},
  };
  const double ceiling = DbToGain(kCeilingDb);
  const double clampLevel = DbToGain(kCeilingDb + kClampMarginDb);
  const size_t frames = Frames(kSeconds, kRate);
  const size_t settled = Frames(kSettledSeconds, kRate);
  for (const Row& row : kRows)
  {
    SCOPED_TRACE(testing::Message() << "amplitude " << row.mAmplitude);
    const Stereo in = MakeProgramme(row.mAmplitude, kRate, frames);
    for (bool limiter : {true, false})
    {
      SCOPED_TRACE(limiter ? "limiter on" : "limiter off");
      auto h = MakePlugin(kRate, kBlock, vantrel::kMeasureEBUIL, limiter);
      SetParam(*h, vantrel::kMatchGain, kMatchGainDb);
      const double gain = DbToGain(Plug(*h).GetParam(vantrel::kMatchGain)->Value());
      Stereo out = SizedLike(in);
      ProcessInBlocks(*h, in, out, {kBlock});
      if (!limiter)
      {
        int differing = 0;
        for (size_t n = 0; n < frames; ++n)
          if (out.mL[n] != in.mL[n] * gain || out.mR[n] != in.mR[n] * gain)
            ++differing;
        EXPECT_EQ(differing, 0) << "output samples that are not input times gain";
        continue;
      }
      int bad = 0;
      int flipped = 0;
      double sumSquares = 0.0;
      for (size_t n = 0; n < frames; ++n)
        for (int c = 0; c < 2; ++c)
        {
          const double y = (c == 0 ? out.mL : out.mR)[n];
          if (!std::isfinite(y) || std::fabs(y) > clampLevel)
            ++bad;
          if (n < settled)
            continue;
          if (y * (c == 0 ? in.mL : in.mR)[n - kPluginLatency] < 0.0)
            ++flipped;
          sumSquares += y * y;
        }
      EXPECT_EQ(bad, 0) << "output samples non-finite or above the clamp level";
      EXPECT_EQ(flipped, 0) << "output samples of the wrong sign";
      const double rms = std::sqrt(sumSquares / (2.0 * static_cast<double>(frames - settled)));
      EXPECT_GE(rms / ceiling, row.mRmsLow);
      EXPECT_LE(rms / ceiling, row.mRmsHigh);
    }
  }
}

// Long sessions: hours of audio at 48 kHz through the harness in accelerated time, one
// instance per measured value, with the limiter on as the plug-in starts. Every ten minutes of
// audio the output and the read-out must be finite; every hour the read-out must be correct:
//  - "RMS IL" of a programme alternating 10 s of two tones equals the analytic mean power;
//  - "EBU IL" of the same programme equals libebur128's integrated loudness of it (within
//    0.1 LU) and stays where it was after the first hour, when the one-hour history has filled
//    with whole periods;
//  - "Dialog" of looped speech stays within 0.5 LU of a fresh meter's value for one pass and
//    within 0.1 LU of its value after the first hour.
// CI runs 1.1 hours (past the one-hour history) in Release and a quarter of an hour in the
// sanitizer builds, which run several times slower; VANTREL_LONG_SESSION_HOURS sets the length
// (tools/long-session runs 24 hours).
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef VANTREL_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/Levels.h"
#include "tests/dsp/SpeechTestSignals.h"
#include "tests/stress/PluginStress.h"

using namespace stresstest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kDefaultHours = 0.25;
#else
constexpr double kDefaultHours = 1.1;
#endif
constexpr double kSecondsPerHour = 3600.0;
constexpr double kCheckSeconds = 600.0;   // finiteness every ten minutes of audio
constexpr double kHalfPeriodSeconds = 10.0;
constexpr double kLoudAmplitude = 0.3;    // about -10.5 dBFS, under the -1 dBTP ceiling
constexpr double kQuietAmplitude = 0.01;  // -40 dBFS
constexpr double kLeftHz = 1000.0;        // whole periods in 10 s at 48 kHz
constexpr double kRightHz = 500.0;
constexpr double kCeilingDb = -1.0;
constexpr double kClampMarginDb = 0.01;
constexpr double kReferencePeriods = 3;   // libebur128 measures this many periods
constexpr double kEBUToleranceLu = 0.1;
constexpr double kEBUDriftLu = 0.01;
constexpr double kDialogToleranceLu = 0.5;
constexpr double kDialogDriftLu = 0.1;
constexpr double kSpeechPeak = 0.5;
constexpr double kDialogWindowMs = 3000.0;
constexpr size_t kSamplesPer100Ms = 4800;

constexpr double kMaxHours = 168.0;

// The session length: the default, or VANTREL_LONG_SESSION_HOURS when it is a number of hours
// long enough for one check. Any other value fails the test (0 is returned) instead of running a
// session of another length than the one asked for.
double SessionHours()
{
  const char* env = std::getenv("VANTREL_LONG_SESSION_HOURS");
  if (!env)
    return kDefaultHours;
  char* end = nullptr;
  const double hours = std::strtod(env, &end);
  if (end == env || *end != '\0' || !(hours * kSecondsPerHour >= kCheckSeconds) || !(hours <= kMaxHours))
  {
    ADD_FAILURE() << "VANTREL_LONG_SESSION_HOURS='" << env << "' is not a number of hours from " << std::setprecision(3)
                  << kCheckSeconds / kSecondsPerHour << " to " << kMaxHours;
    return 0.0;
  }
  return hours;
}

// One period of the two-tone programme: 10 s loud, then 10 s quiet, phase-continuous.
Stereo TwoToneProgramme()
{
  const size_t half = Frames(kHalfPeriodSeconds, kRate);
  Stereo s;
  s.mL.resize(2 * half);
  s.mR.resize(2 * half);
  for (size_t n = 0; n < 2 * half; ++n)
  {
    const double a = n < half ? kLoudAmplitude : kQuietAmplitude;
    s.mL[n] = Tone(a, kLeftHz, kRate, n);
    s.mR[n] = Tone(a, kRightHz, kRate, n);
  }
  return s;
}

// The spoken fixture brought from 44.1 kHz to 48 kHz (windowed sinc), scaled to kSpeechPeak,
// cut to whole 100 ms blocks; empty when the fixture was not generated.
Stereo SpeechLoop()
{
  const std::vector<float> x = speechtest::LoadSpokenFixture();
  Stereo s;
  if (x.empty())
    return s;
  constexpr int kHalfTaps = 24;
  const double step = static_cast<double>(speechtest::kFixtureRate) / kRate;
  const double cutoff = step < 1.0 ? 1.0 : 1.0 / step;  // already below the new Nyquist
  size_t frames = static_cast<size_t>(static_cast<double>(x.size()) / step);
  frames -= frames % kSamplesPer100Ms;
  std::vector<double> y(frames);
  double peak = 0.0;
  for (size_t m = 0; m < frames; ++m)
  {
    const double pos = static_cast<double>(m) * step;
    const long centre = static_cast<long>(pos);
    double acc = 0.0;
    for (long k = centre - kHalfTaps + 1; k <= centre + kHalfTaps; ++k)
    {
      if (k < 0 || k >= static_cast<long>(x.size()))
        continue;
      const double t = pos - static_cast<double>(k);
      const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * t / kHalfTaps);
      const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * cutoff * t) / (std::numbers::pi * cutoff * t);
      acc += x[static_cast<size_t>(k)] * cutoff * sinc * window;
    }
    y[m] = acc;
    peak = std::max(peak, std::fabs(acc));
  }
  for (double& v : y)
    v *= kSpeechPeak / peak;
  s.mL = y;
  s.mR = y;
  return s;
}

// Runs `hours` of the looped period through h; calls check(elapsedSeconds) every ten minutes
// of audio. Counts output samples that are non-finite or above the clamp level.
template <class Check>
int RunSession(vantrel::host::Harness& h, const Stereo& period, double hours, Check check)
{
  const double clampLevel = std::exp((kCeilingDb + kClampMarginDb) * kLnGainPerDb);
  const size_t total = static_cast<size_t>(hours * kSecondsPerHour * kRate);
  const size_t checkFrames = Frames(kCheckSeconds, kRate);
  std::vector<double> outL(kBlock), outR(kBlock);
  std::vector<double> inL(kBlock), inR(kBlock);
  double* ins[2] = {inL.data(), inR.data()};
  double* outs[2] = {outL.data(), outR.data()};
  int bad = 0;
  size_t pos = 0;         // frames processed
  size_t periodPos = 0;   // position in the loop
  size_t nextCheck = checkFrames;
  while (pos < total)
  {
    const int n = static_cast<int>(std::min<size_t>(std::min<size_t>(kBlock, total - pos), nextCheck - pos));
    for (int i = 0; i < n; ++i)
    {
      inL[static_cast<size_t>(i)] = period.mL[periodPos];
      inR[static_cast<size_t>(i)] = period.mR[periodPos];
      if (++periodPos == period.Size())
        periodPos = 0;
    }
    h.ProcessBlock(ins, 2, outs, 2, n);
    for (int i = 0; i < n; ++i)
    {
      const double l = outL[static_cast<size_t>(i)];
      const double r = outR[static_cast<size_t>(i)];
      if (!std::isfinite(l) || !std::isfinite(r) || std::fabs(l) > clampLevel || std::fabs(r) > clampLevel)
        ++bad;
    }
    pos += static_cast<size_t>(n);
    if (pos == nextCheck)
    {
      check(static_cast<double>(pos) / kRate);
      nextCheck += checkFrames;
    }
  }
  return bad;
}

bool OnTheHour(double seconds)
{
  return std::fmod(seconds, kSecondsPerHour) == 0.0;
}
} // namespace

TEST(StressLongSession, RMSIntegratedStaysFiniteAndCorrect)
{
  const double hours = SessionHours();
  if (hours <= 0.0)
    return;
  const Stereo period = TwoToneProgramme();
  // Each tone of amplitude a on both channels has a mean summed power of a^2; the halves are equal.
  const double meanPower = (kLoudAmplitude * kLoudAmplitude + kQuietAmplitude * kQuietAmplitude) / 2.0;
  const double expected = RoundToTenth(10.0 * std::log10(meanPower));
  auto h = MakePlugin(kRate, kBlock, vantrel::kMeasureRMSIL, true);
  int checks = 0;
  const int bad = RunSession(*h, period, hours, [&](double seconds) {
    SCOPED_TRACE(testing::Message() << seconds / kSecondsPerHour << " h");
    const double value = Plug(*h).GetMeterReadings().mRMSIntegratedDb;
    ASSERT_TRUE(std::isfinite(value));
    EXPECT_EQ(value, expected);  // every check falls on a whole number of periods
    ++checks;
  });
  EXPECT_EQ(bad, 0);
  EXPECT_GE(checks, static_cast<int>(hours * kSecondsPerHour / kCheckSeconds));
  std::printf("RMS IL over %.2f h: %.1f dB (expected %.1f), %d checks\n", hours,
              Plug(*h).GetMeterReadings().mRMSIntegratedDb, expected, checks);
}

TEST(StressLongSession, EBUIntegratedStaysFiniteAndCorrect)
{
  const double hours = SessionHours();
  if (hours <= 0.0)
    return;
  const Stereo period = TwoToneProgramme();
  double reference = kNotComputedLufs;
#ifdef VANTREL_HAVE_EBUR128
  {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
    ASSERT_NE(st, nullptr);
    std::vector<double> interleaved(2 * period.Size());
    for (size_t n = 0; n < period.Size(); ++n)
    {
      interleaved[2 * n] = period.mL[n];
      interleaved[2 * n + 1] = period.mR[n];
    }
    for (int p = 0; p < kReferencePeriods; ++p)
      ebur128_add_frames_double(st, interleaved.data(), period.Size());
    ebur128_loudness_global(st, &reference);
    ebur128_destroy(&st);
  }
#endif
  auto h = MakePlugin(kRate, kBlock, vantrel::kMeasureEBUIL, true);
  double firstHour = kNotComputedLufs;
  int checks = 0;
  const int bad = RunSession(*h, period, hours, [&](double seconds) {
    SCOPED_TRACE(testing::Message() << seconds / kSecondsPerHour << " h");
    const vantrel::MeterSnapshot s = Plug(*h).GetMeterReadings();
    ASSERT_TRUE(std::isfinite(s.mEBUIntegratedLufs));
    ASSERT_TRUE(s.mEBUHasData);
    if (reference != kNotComputedLufs)
    {
      EXPECT_NEAR(s.mEBUIntegratedLufs, reference, kEBUToleranceLu);
    }
    if (OnTheHour(seconds))
    {
      if (firstHour == kNotComputedLufs)
        firstHour = s.mEBUIntegratedLufs;
      EXPECT_NEAR(s.mEBUIntegratedLufs, firstHour, kEBUDriftLu) << "the full history holds whole periods";
      EXPECT_EQ(RoundToTenth(s.mEBUIntegratedLufs), RoundToTenth(firstHour));
    }
    ++checks;
  });
  EXPECT_EQ(bad, 0);
  std::printf("EBU IL over %.2f h: %.4f LUFS (libebur128 %.4f, after 1 h %.4f), %d checks\n", hours,
              Plug(*h).GetMeterReadings().mEBUIntegratedLufs, reference, firstHour, checks);
}

TEST(StressLongSession, DialogStaysFiniteAndCorrect)
{
  const Stereo loop = SpeechLoop();
  if (loop.Size() == 0)
    GTEST_SKIP() << "the spoken fixture was not generated";
  const double hours = SessionHours();
  if (hours <= 0.0)
    return;
  auto fresh = std::make_unique<DialogLoudnessMeter>();
  fresh->Init(kRate, kDialogWindowMs);
  for (size_t n = 0; n < loop.Size(); ++n)
    fresh->Process(loop.mL[n], loop.mR[n]);
  ASSERT_TRUE(fresh->mGate.HasData()) << "the looped speech must be detected";
  const double reference = fresh->GetDialogLoudness();

  auto h = MakePlugin(kRate, kBlock, vantrel::kMeasureDialog, true);
  double firstHour = kNotComputedLufs;
  int checks = 0;
  const int bad = RunSession(*h, loop, hours, [&](double seconds) {
    SCOPED_TRACE(testing::Message() << seconds / kSecondsPerHour << " h");
    const vantrel::MeterSnapshot s = Plug(*h).GetMeterReadings();
    ASSERT_TRUE(std::isfinite(s.mDialogLufs));
    ASSERT_TRUE(s.mDialogHasData);
    EXPECT_NEAR(s.mDialogLufs, reference, kDialogToleranceLu);
    if (OnTheHour(seconds))
    {
      if (firstHour == kNotComputedLufs)
        firstHour = s.mDialogLufs;
      EXPECT_NEAR(s.mDialogLufs, firstHour, kDialogDriftLu);
    }
    ++checks;
  });
  EXPECT_EQ(bad, 0);
  std::printf("Dialog over %.2f h: %.1f LUFS (one pass %.1f, after 1 h %.1f), %d checks\n", hours,
              Plug(*h).GetMeterReadings().mDialogLufs, reference, firstHour, checks);
}

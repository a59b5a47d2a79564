#include "host/offline/FileMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <ebur128.h>

#include "dsp/Biquad.h"
#include "dsp/DialogLoudnessMeter.h"
#include "dsp/Levels.h"
#include "tests/dsp/SpeechTestSignals.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using vantrel::offline::FileFigure;
using vantrel::offline::FileLoudness;
using vantrel::offline::FileMeter;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int64_t kFeedFrames = 4096;

enum class Shape
{
  Sine,           // 997 Hz at amplitude 0.1 on every channel: -20 LUFS in stereo
  PeakingSine,    // fs/4 at 45 degrees: samples at 0.707 of a true peak of 0.5
  Programme,      // pink noise stepping through four levels every 10 s, the channels differing
  LoudThenQuiet,  // pink noise at 0.3 for the first sixth, then at 0.1
  Silence,
};

// Test material made as it is fed, so that hours of it take no memory.
class Signal
{
public:
  Signal(Shape shape, double rate, int64_t frames) : mShape(shape), mRate(rate), mFrames(frames) {}

  // The next n frames into left and right.
  void Fill(double* left, double* right, int64_t n)
  {
    for (int64_t i = 0; i < n; ++i, ++mPos)
    {
      const double t = static_cast<double>(mPos) / mRate;
      switch (mShape)
      {
        case Shape::Sine:
          left[i] = right[i] = 0.1 * std::sin(kTwoPi * 997.0 * t);
          break;
        case Shape::PeakingSine:
          left[i] = right[i] = 0.5 * std::sin(kTwoPi * 0.25 * static_cast<double>(mPos) + 0.25 * std::numbers::pi);
          break;
        case Shape::Programme:
        {
          static constexpr double kGains[] = {0.3, 0.1, 0.03, 0.2};
          const double gain = kGains[static_cast<int64_t>(t / 10.0) % 4];
          left[i] = gain * Pink(0);
          right[i] = 0.5 * gain * Pink(1);
          break;
        }
        case Shape::LoudThenQuiet:
          left[i] = (mPos < mFrames / 6 ? 0.3 : 0.1) * Pink(0);
          right[i] = (mPos < mFrames / 6 ? 0.3 : 0.1) * Pink(1);
          break;
        case Shape::Silence:
          left[i] = right[i] = 0.0;
          break;
      }
    }
  }

private:
  // Pink noise of about unit RMS from a fast generator of white noise.
  double Pink(int c)
  {
    mSeed[c] = mSeed[c] * 6364136223846793005ULL + 1442695040888963407ULL;
    const double white = static_cast<double>(static_cast<int64_t>(mSeed[c] >> 11) - (int64_t{1} << 52)) / 4503599627370496.0;
    double* b = mPinkState[c];
    b[0] = 0.99765 * b[0] + white * 0.0990460;
    b[1] = 0.96300 * b[1] + white * 0.2965164;
    b[2] = 0.57000 * b[2] + white * 1.0526913;
    return (b[0] + b[1] + b[2] + white * 0.1848) * 0.5;
  }

  Shape mShape;
  double mRate;
  int64_t mFrames;
  int64_t mPos = 0;
  uint64_t mSeed[2] = {12345, 67890};
  double mPinkState[2][3] = {};
};

// Feeds a whole signal to the meter in chunks of the given sizes (cycled) and, when asked, to
// a libebur128 state with the same channels.
FileLoudness Measure(FileMeter& meter, Shape shape, double rate, int64_t frames,
                     const std::vector<int64_t>& chunks = {kFeedFrames}, ebur128_state* ref = nullptr,
                     int refChannels = 2)
{
  Signal signal(shape, rate, frames);
  std::vector<double> left(kFeedFrames), right(kFeedFrames), interleaved(2 * kFeedFrames);
  size_t chunk = 0;
  for (int64_t done = 0; done < frames;)
  {
    int64_t n = std::min(frames - done, kFeedFrames);
    signal.Fill(left.data(), right.data(), n);
    if (ref)
    {
      for (int64_t i = 0; i < n; ++i)
      {
        interleaved[static_cast<size_t>(refChannels * i)] = left[static_cast<size_t>(i)];
        if (refChannels == 2)
          interleaved[static_cast<size_t>(2 * i + 1)] = right[static_cast<size_t>(i)];
      }
      ebur128_add_frames_double(ref, interleaved.data(), static_cast<size_t>(n));
    }
    for (int64_t at = 0; at < n;)
    {
      const int64_t take = std::min(n - at, chunks[chunk++ % chunks.size()]);
      const double* channels[2] = {left.data() + at, right.data() + at};
      meter.Add(channels, take);
      at += take;
    }
    done += n;
  }
  return meter.Finish();
}

double Db(double amplitude) { return 20.0 * std::log10(amplitude); }

void ExpectSameFigure(const FileFigure& a, const FileFigure& b, const char* what)
{
  EXPECT_EQ(a.mValue.has_value(), b.mValue.has_value()) << what;
  if (a.mValue && b.mValue)
  {
    EXPECT_EQ(*a.mValue, *b.mValue) << what;
  }
  EXPECT_EQ(a.mWhyNot, b.mWhyNot) << what;
}
} // namespace

TEST(FileMeter, AgreesWithTheReferenceFromTheFirstSampleToTheLast)
{
  // libebur128 measures every full block of the whole file. A meter that counts zero-padded
  // first blocks fails the short sines; one that keeps only the last hour fails the 3-hour
  // file, whose loud part lies more than an hour before its end.
  struct Row
  {
    const char* what;
    double rate;
    int channels;
    bool leftOnly;  // the reference then measures the left channel alone
    double seconds;
    Shape shape;
  };
  const Row rows[] = {
    {"0.4 s sine", 8000, 2, false, 0.4, Shape::Sine},
    {"0.4 s sine", 48000, 2, false, 0.4, Shape::Sine},
    {"0.4 s sine", 192000, 2, false, 0.4, Shape::Sine},
    {"1 s sine", 96000, 2, false, 1.0, Shape::Sine},
    {"1 s sine", 48000, 2, false, 1.0, Shape::Sine},
    {"1 s sine, left only", 44100, 2, true, 1.0, Shape::Sine},
    {"inter-sample peaks", 44100, 2, false, 2.0, Shape::PeakingSine},
    {"inter-sample peaks", 48000, 1, false, 2.0, Shape::PeakingSine},
    {"programme", 8000, 1, false, 80.0, Shape::Programme},
    {"programme", 44100, 2, false, 60.0, Shape::Programme},
    {"programme", 48000, 2, false, 60.0, Shape::Programme},
    {"programme, left only", 48000, 2, true, 45.0, Shape::Programme},
    {"programme", 96000, 2, false, 60.0, Shape::Programme},
    {"programme", 192000, 2, false, 45.0, Shape::Programme},
    {"3 hours, loud first half hour", 8000, 1, false, 3 * 3600.0, Shape::LoudThenQuiet},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(static_cast<int>(row.rate)) + " Hz");
    const int refChannels = row.leftOnly ? 1 : row.channels;
    ebur128_state* ref = ebur128_init(static_cast<unsigned>(refChannels), static_cast<unsigned long>(row.rate),
                                      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                                        EBUR128_MODE_SAMPLE_PEAK);
    ASSERT_NE(ref, nullptr);
    FileMeter meter(row.rate, row.channels, row.leftOnly, false);
    const int64_t frames = std::llround(row.seconds * row.rate);
    const FileLoudness got = Measure(meter, row.shape, row.rate, frames, {kFeedFrames}, ref, refChannels);

    double integrated = 0.0, range = 0.0;
    double truePeak = 0.0, samplePeak = 0.0;
    ASSERT_EQ(ebur128_loudness_global(ref, &integrated), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_range(ref, &range), EBUR128_SUCCESS);
    for (unsigned c = 0; c < static_cast<unsigned>(refChannels); ++c)
    {
      double tp = 0.0, sp = 0.0;
      ebur128_true_peak(ref, c, &tp);
      ebur128_sample_peak(ref, c, &sp);
      truePeak = std::max(truePeak, tp);
      samplePeak = std::max(samplePeak, sp);
    }
    ebur128_destroy(&ref);

    EXPECT_EQ(got.mFrames, frames);
    ASSERT_TRUE(got.mIntegrated.mValue) << got.mIntegrated.mWhyNot;
    std::printf("  %-30s %6.0f Hz  I %+.4f LU  LRA %+.3f LU  TP %+.3f dB (against libebur128)\n", row.what, row.rate,
                *got.mIntegrated.mValue - integrated, got.mLoudnessRange.mValue.value_or(range) - range,
                got.mTruePeak.mValue.value_or(0.0) - Db(truePeak));
    EXPECT_NEAR(*got.mIntegrated.mValue, integrated, 0.05);
    if (row.seconds >= 3.0)
    {
      ASSERT_TRUE(got.mLoudnessRange.mValue) << got.mLoudnessRange.mWhyNot;
      EXPECT_NEAR(*got.mLoudnessRange.mValue, range, 0.5);
    }
    else
    {
      EXPECT_EQ(got.mLoudnessRange.mWhyNot, "shorter than 3 s");
      EXPECT_EQ(got.mShortTermMax.mWhyNot, "shorter than 3 s");
    }
    ASSERT_TRUE(got.mSamplePeak.mValue && got.mTruePeak.mValue);
    EXPECT_NEAR(*got.mSamplePeak.mValue, Db(samplePeak), 1e-9);
    EXPECT_GE(*got.mTruePeak.mValue, *got.mSamplePeak.mValue);
    if (row.rate == 44100 || row.rate == 48000)
    {
      EXPECT_NEAR(*got.mTruePeak.mValue, Db(truePeak), 0.2);
    }
    if (row.shape == Shape::Sine)
    {
      // Unweighted power of both channels: a sine at 0.1 reads -20 dB on two, 3 dB less on one.
      const double expected = row.channels == 2 && !row.leftOnly ? -20.0 : -20.0 - 10.0 * std::log10(2.0);
      ASSERT_TRUE(got.mRMSIntegrated.mValue);
      EXPECT_NEAR(*got.mRMSIntegrated.mValue, expected, 0.01);
      if (row.seconds < 0.6)
      {
        EXPECT_EQ(got.mRMSShortTermMax.mWhyNot, "shorter than 600 ms");
      }
      else
      {
        EXPECT_NEAR(got.mRMSShortTermMax.mValue.value_or(0.0), expected, 0.01);
      }
    }
  }
}

TEST(FileMeter, TruePeakIsOversampledAtEveryRate)
{
  // Two signals whose peaks lie between samples: noise hard-clipped at -1 dBFS (every loud sample
  // on the clip level, as a limiter that sees only samples leaves it), and a sine at a quarter of
  // the rate at 45 degrees, whose samples reach 0.707 of its true peak of 0.5 (-6.02 dBTP; the
  // plain sample peak reads -9.03 dB). At every rate the figure is at least libebur128's (which
  // oversamples 4x below 96 kHz, 2x below 192 kHz and not above), and the sine's is near its peak.
  const double kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000,
                           88200, 96000, 176400, 192000, 352800, 384000};
  constexpr double kToleranceDb = 0.05;
  const double clip = std::pow(10.0, -1.0 / 20.0);
  for (const double rate : kRates)
  {
    for (const bool sine : {false, true})
    {
      SCOPED_TRACE(testing::Message() << (sine ? "quarter-rate sine" : "clipped noise") << " at " << rate << " Hz");
      const int64_t frames = std::llround(0.5 * rate);
      std::vector<double> left(static_cast<size_t>(frames)), right(left.size()), interleaved(2 * left.size());
      uint64_t seed[2] = {2024, 4711};
      const auto noise = [&seed](int c) {  // about Gaussian, unit deviation (the sum of four uniforms)
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
        {
          seed[c] = seed[c] * 6364136223846793005ULL + 1442695040888963407ULL;
          sum += static_cast<double>(seed[c] >> 11) / 9007199254740992.0 - 0.5;
        }
        return sum * std::sqrt(3.0);
      };
      for (size_t i = 0; i < left.size(); ++i)
      {
        left[i] = sine ? 0.5 * std::sin(kTwoPi * 0.25 * static_cast<double>(i) + 0.25 * std::numbers::pi)
                       : std::clamp(0.4 * noise(0), -clip, clip);
        right[i] = sine ? 0.0 : std::clamp(0.6 * noise(1), -clip, clip);
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
      }
      ebur128_state* ref = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
      ASSERT_NE(ref, nullptr);
      ebur128_add_frames_double(ref, interleaved.data(), left.size());
      double refPeak = 0.0;
      for (unsigned c = 0; c < 2; ++c)
      {
        double tp = 0.0;
        ebur128_true_peak(ref, c, &tp);
        refPeak = std::max(refPeak, tp);
      }
      ebur128_destroy(&ref);

      FileMeter meter(rate, 2, false, false);
      const double* channels[2] = {left.data(), right.data()};
      meter.Add(channels, frames);
      const FileLoudness got = meter.Finish();
      ASSERT_TRUE(got.mTruePeak.mValue && got.mSamplePeak.mValue);
      EXPECT_GE(*got.mTruePeak.mValue, Db(refPeak) - kToleranceDb) << "libebur128 " << Db(refPeak);
      if (sine)
      {
        // The interpolation filter passes a quarter of the rate 0.1 dB high (libebur128's too).
        EXPECT_GE(*got.mTruePeak.mValue, Db(0.5) - kToleranceDb);
        EXPECT_LE(*got.mTruePeak.mValue, Db(0.5) + 0.15);
      }
      else
      {
        EXPECT_GT(*got.mTruePeak.mValue, *got.mSamplePeak.mValue + 1.0);  // far over the clip level
      }
    }
  }
}

TEST(FileMeter, HugeFiniteSamplesLeaveTheFollowingAudioMeasurable)
{
  // A float file may hold any finite value. A burst of such samples must leave every figure
  // finite (no power or filter state overflowing to infinity or NaN), and still the loudest.
  constexpr double kRate = 48000;
  std::vector<double> sine(static_cast<size_t>(kRate * 2));
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.1 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / kRate);
  FileMeter alone(kRate, 1, false, false);
  const double* one[1] = {sine.data()};
  alone.Add(one, static_cast<int64_t>(sine.size()));
  const double aloneLufs = alone.Finish().mIntegrated.mValue.value_or(0.0);
  for (const double magnitude : {1e16, 1e100, 1e300})
  {
    SCOPED_TRACE(magnitude);
    std::vector<double> x(16, magnitude);
    x.insert(x.end(), sine.begin(), sine.end());
    FileMeter meter(kRate, 1, false, false);
    const double* channel[1] = {x.data()};
    meter.Add(channel, static_cast<int64_t>(x.size()));
    const FileLoudness got = meter.Finish();
    ASSERT_TRUE(got.mSamplePeak.mValue && got.mTruePeak.mValue && got.mIntegrated.mValue);
    EXPECT_NEAR(*got.mSamplePeak.mValue, 20.0 * std::log10(magnitude), 1e-9);
    EXPECT_GE(*got.mTruePeak.mValue, *got.mSamplePeak.mValue);
    EXPECT_TRUE(std::isfinite(*got.mIntegrated.mValue));
    EXPECT_GT(*got.mIntegrated.mValue, aloneLufs);  // the burst's blocks count, and are loud
    ASSERT_TRUE(got.mRMSShortTermMax.mValue);
    EXPECT_TRUE(std::isfinite(*got.mRMSShortTermMax.mValue));
  }
}

TEST(FileMeter, SaysWhyAFigureIsMissing)
{
  struct Row
  {
    const char* what;
    double seconds;
    Shape shape;
    const char* integrated;  // nullptr: has a value
    const char* range;
    const char* peak;
    const char* rms;
    const char* rmsMax;
  };
  const Row rows[] = {
    {"empty", 0.0, Shape::Sine, "empty file", "empty file", "empty file", "empty file", "empty file"},
    {"0.39 s", 0.39, Shape::Sine, "shorter than 400 ms", "shorter than 3 s", nullptr, nullptr,
     "shorter than 600 ms"},
    {"2.9 s", 2.9, Shape::Sine, nullptr, "shorter than 3 s", nullptr, nullptr, nullptr},
    {"silence", 4.0, Shape::Silence, "silent", "silent", "silent", "silent", "silent"},
  };
  const auto check = [](const FileFigure& f, const char* why, const char* what) {
    if (why)
    {
      EXPECT_FALSE(f.mValue) << what;
      EXPECT_EQ(f.mWhyNot, why) << what;
    }
    else
    {
      EXPECT_TRUE(f.mValue) << what << ": " << f.mWhyNot;
    }
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    FileMeter meter(48000, 2, false, false);
    const FileLoudness got = Measure(meter, row.shape, 48000, std::llround(row.seconds * 48000));
    check(got.mIntegrated, row.integrated, "integrated");
    check(got.mLoudnessRange, row.range, "range");
    check(got.mShortTermMax, row.range, "short-term max");
    check(got.mTruePeak, row.peak, "true peak");
    check(got.mSamplePeak, row.peak, "sample peak");
    check(got.mRMSIntegrated, row.rms, "RMS");
    check(got.mRMSShortTermMax, row.rmsMax, "RMS max");
    check(got.mDialog, "not asked for", "dialog");
  }
}

TEST(FileMeter, ChunkSizesDoNotChangeAnyFigure)
{
  // Blocks, RMS hops and the classifier's blocks end inside chunks of every size.
  constexpr double kRate = 48000;
  const int64_t frames = std::llround(7.3 * kRate);
  FileMeter whole(kRate, 2, false, true);
  const FileLoudness expected = Measure(whole, Shape::Programme, kRate, frames, {frames});
  const std::vector<std::vector<int64_t>> feeds = {{1}, {7, 1, 333}, {4409, 256, 10007}};
  for (const std::vector<int64_t>& feed : feeds)
  {
    SCOPED_TRACE(feed.front());
    FileMeter meter(kRate, 2, false, true);
    const FileLoudness got = Measure(meter, Shape::Programme, kRate, frames, feed);
    EXPECT_EQ(got.mFrames, expected.mFrames);
    ExpectSameFigure(got.mIntegrated, expected.mIntegrated, "integrated");
    ExpectSameFigure(got.mLoudnessRange, expected.mLoudnessRange, "range");
    ExpectSameFigure(got.mShortTermMax, expected.mShortTermMax, "short-term max");
    ExpectSameFigure(got.mTruePeak, expected.mTruePeak, "true peak");
    ExpectSameFigure(got.mSamplePeak, expected.mSamplePeak, "sample peak");
    ExpectSameFigure(got.mRMSIntegrated, expected.mRMSIntegrated, "RMS");
    ExpectSameFigure(got.mRMSShortTermMax, expected.mRMSShortTermMax, "RMS max");
    ExpectSameFigure(got.mDialog, expected.mDialog, "dialog");
  }
}

TEST(FileMeter, AddNeverAllocatesSoMemoryStaysFlat)
{
  // Everything is taken in the constructor: ten minutes of stereo with the classifier running
  // take no more memory than one second.
  constexpr double kRate = 48000;
  FileMeter meter(kRate, 2, false, true);
  std::vector<double> left(kFeedFrames), right(kFeedFrames);
  Signal signal(Shape::Programme, kRate, 0);
  long allocations = 0;
  for (int64_t done = 0; done < static_cast<int64_t>(600 * kRate); done += kFeedFrames)
  {
    signal.Fill(left.data(), right.data(), kFeedFrames);
    const double* channels[2] = {left.data(), right.data()};
    vantrel::test::ScopedAllocationCount count;
    meter.Add(channels, kFeedFrames);
    allocations += count.Count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(meter.Finish().mIntegrated.mValue);
}

TEST(FileMeter, DialogIsMeasuredOnlyAtTheClassifiersRates)
{
  for (const double rate : {8000.0, 96000.0, 192000.0})
  {
    FileMeter meter(rate, 2, false, true);
    const FileLoudness got = Measure(meter, Shape::Programme, rate, std::llround(4 * rate));
    EXPECT_FALSE(got.mDialog.mValue);
    EXPECT_EQ(got.mDialog.mWhyNot, "not measured: speech is detected at 32, 44.1 and 48 kHz");
    EXPECT_TRUE(got.mIntegrated.mValue);
  }
  FileMeter noise(48000, 2, false, true);
  EXPECT_EQ(Measure(noise, Shape::Silence, 48000, 48000 * 5).mDialog.mWhyNot, "no speech");
}

TEST(FileMeter, DialogIsTheMeanOverEverySpeechBlockOfTheFile)
{
  // The plug-in's dialogue meter, fed the file and then as much silence as the classifier
  // lags, decides on exactly the file's blocks; with no zero-padded block among the speech
  // ones and less than an hour of them, its mean is the whole-file figure.
  std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated";
  constexpr double kRate = speechtest::kFixtureRate;
  // A second of quiet noise first, so that no speech block is one of the padded first three;
  // the fixture's odd length leaves an unfinished last block.
  std::vector<double> x(static_cast<size_t>(kRate), 0.0);
  const std::vector<float> lead = speechtest::WhiteNoise(0.001, x.size(), 3);
  std::copy(lead.begin(), lead.end(), x.begin());
  x.insert(x.end(), speech.begin(), speech.end());
  x.resize(x.size() + 1234, 0.0);
  x.push_back(0.05);

  FileMeter meter(kRate, 2, false, true);
  const double* channels[2] = {x.data(), x.data()};
  meter.Add(channels, static_cast<int64_t>(x.size()));
  const FileLoudness got = meter.Finish();

  DialogLoudnessMeter plugin;
  plugin.Init(kRate, 3000.0);
  plugin.ProcessBlock(x.data(), x.data(), static_cast<int>(x.size()));
  const size_t block = static_cast<size_t>(kRate * 0.1);
  const size_t delay = static_cast<size_t>(plugin.mGate.mValueDelay.mLength);
  const std::vector<double> silence(block * delay - x.size() % block, 0.0);
  plugin.ProcessBlock(silence.data(), silence.data(), static_cast<int>(silence.size()));
  ASSERT_TRUE(plugin.mGate.HasData());
  ASSERT_TRUE(got.mDialog.mValue) << got.mDialog.mWhyNot;
  // The file meter's high-pass keeps the standard's numerator at every rate; away from 48 kHz
  // the plug-in's keeps the 48 kHz pass-band gain instead: the two differ by the ratio of the
  // design's b0 to 1, in power.
  Biquad highPass;
  highPass.Design(kKWeightingHighPass, kRate);
  const double numeratorDb = -20.0 * std::log10(highPass.mB0);
  EXPECT_NEAR(*got.mDialog.mValue, PowerToLufs(plugin.mGate.mMean.load()) + numeratorDb, 1e-6);
}

TEST(FileMeter, IntegratedAfterAGainRegatesTheBlocksAsTheGainedFileWould)
{
  // The programme steps through four levels (about -12, -15, -21 and -32 LUFS; the last under
  // the relative gate). A gain that carries the -21 LUFS step across the -70 LUFS absolute gate
  // changes which blocks count; libebur128 on the gained file is the reference.
  constexpr double kRate = 48000;
  const int64_t frames = std::llround(40.0 * kRate);
  struct Case
  {
    double inputDb;  // the level the meter measures the programme at
    double gainDb;
    bool hasValue;
  };
  const Case kCases[] = {
    {0.0, 0.0, true},
    {0.0, -10.0, true},    // nothing crosses the gate
    {0.0, -52.0, true},    // the -21 LUFS step falls under it
    {-52.0, 5.0, true},    // and rises above it
    {-40.0, 45.0, true},   // only the step under the relative gate crosses it
    {0.0, -200.0, false},  // every block under the gate
    {-40.0, 61.0, false},  // beyond the gains it answers for
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "input " << c.inputDb << " dB, gain " << c.gainDb << " dB");
    FileMeter meter(kRate, 2, false, false);
    ebur128_state* ref = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_I);
    Signal signal(Shape::Programme, kRate, frames);
    const double input = std::pow(10.0, c.inputDb / 20.0);
    const double gained = std::pow(10.0, (c.inputDb + c.gainDb) / 20.0);
    std::vector<double> left(kFeedFrames), right(kFeedFrames), interleaved(2 * kFeedFrames);
    for (int64_t done = 0; done < frames; done += kFeedFrames)
    {
      const int64_t n = std::min(frames - done, kFeedFrames);
      signal.Fill(left.data(), right.data(), n);
      for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      {
        interleaved[2 * i] = left[i] * gained;
        interleaved[2 * i + 1] = right[i] * gained;
        left[i] *= input;
        right[i] *= input;
      }
      ebur128_add_frames_double(ref, interleaved.data(), static_cast<size_t>(n));
      const double* channels[2] = {left.data(), right.data()};
      meter.Add(channels, n);
    }
    const FileLoudness own = meter.Finish();
    const std::optional<double> after = meter.IntegratedAfterGain(c.gainDb);
    double expected = 0.0;
    ebur128_loudness_global(ref, &expected);
    ebur128_destroy(&ref);
    ASSERT_EQ(after.has_value(), c.hasValue);
    if (!after)
      continue;
    EXPECT_NEAR(*after, expected, 0.02);
    if (c.gainDb == 0.0)
    {
      EXPECT_NEAR(*after, *own.mIntegrated.mValue, 1e-9);
    }
    // Where blocks cross the gate the figure moves by more than the gain; elsewhere by the gain.
    const bool crosses = c.gainDb == -52.0 || c.gainDb == 5.0;
    EXPECT_EQ(std::fabs(*after - (*own.mIntegrated.mValue + c.gainDb)) > 0.5, crosses)
      << *after << " vs " << *own.mIntegrated.mValue;
  }
}

/*
 * Tests of the true-peak detector. Init picks an oversampling factor and a coefficient set from
 * the rate. Process takes one sample and leaves its reading in mPeak, with running maxima in mMax1
 * and mMax2, and ProcessBlock does the same over an array. The tests pin the factor thresholds,
 * the tables, the impulse, constant and sine readings, and the Reset and copy behaviour. They also
 * check bit-for-bit agreement with a plain circular-line model and between the block and
 * per-sample paths, and that neither path allocates.
 */
#include "dsp/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/LaneBuilds.h"

TEST(TruePeakDetector, FactorFollowsTheIntegerRate)
{
  struct Case { double rate; int factor; };
  // The cases pin the boundaries: 48000.9 Hz still gets 4 while 48001 gets 2, and 96001 drops to
  // 1, so only the integer part of the rate decides.
  const Case kCases[] = {
    {8000.0, 4}, {44100.0, 4}, {48000.0, 4}, {48000.9, 4}, {48001.0, 2},
    {88200.0, 2}, {96000.0, 2}, {96001.0, 1}, {176400.0, 1}, {192000.0, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    TruePeakDetector d;
    d.Init(c.rate);
    EXPECT_EQ(d.mFactor, c.factor);
    // At factor 1 the expected pointer is still the 2x set.
    EXPECT_EQ(d.mCoef, c.factor == 4 ? d.mCoef4x : d.mCoef2x);
  }
}

TEST(TruePeakDetector, CoefficientSetsAreInterleavedSymmetricAndSumAsPublished)
{
  TruePeakDetector d;
  d.Init(48000.0);
  const double kFirst4x[] = {0.001708984375, -0.0291748046875, -0.0189208984375, -0.00830078125,
                             0.010986328125};
  // Exact comparison, so the stored entries carry these values with no rounding.
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(d.mCoef4x[k], kFirst4x[k]) << "entry " << k;
  double sum4x = 0.0, sum2x = 0.0;
  for (int k = 0; k < 48; ++k)
  {
    EXPECT_EQ(d.mCoef4x[k], d.mCoef4x[47 - k]) << "4x entry " << k;
    EXPECT_EQ(d.mCoef2x[k], d.mCoef2x[47 - k]) << "2x entry " << k;
    sum4x += d.mCoef4x[k];
    sum2x += d.mCoef2x[k];
  }
  // This sum is the normaliser behind the readings below: a lone 1.0 reads 1 / 3.94921875 =
  // 0.25321.
  EXPECT_EQ(sum4x, 3.94921875);
  EXPECT_NEAR(sum2x, 3.958600850717981, 1e-14);
}

TEST(TruePeakDetector, ImpulseAt48kHzWalksThroughThePhases)
{
  // A lone 1.0: on its own call only the scaled sample magnitude 1 / 3.94921875 counts; the
  // interpolated peak 4 x 0.97216796875 / 3.94921875 arrives on the sixth and seventh calls.
  const double kExpected[] = {0.25321, 0.03351, 0.05898, 0.10287, 0.20289, 0.98467, 0.98467};
  TruePeakDetector d;
  d.Init(48000.0);
  for (size_t n = 0; n < std::size(kExpected); ++n)
  {
    // One 1.0 on the first call, then zeros; each call's reading is checked against the row above.
    d.Process(n == 0 ? 1.0 : 0.0);
    EXPECT_NEAR(d.mPeak, kExpected[n], 5e-6) << "call " << n + 1;
  }
  for (int n = 0; n < 10; ++n)
  {
    d.Process(0.0);
    EXPECT_LT(d.mPeak, 0.5) << "afterwards it falls away, call " << n + 8;
  }
  // 4 x 0.97216796875 / 3.94921875 = 0.98467, the largest interpolated value, kept in mMax1 after
  // mPeak has fallen.
  EXPECT_NEAR(d.mMax1, 4.0 * 0.97216796875 / 3.94921875, 1e-15);
  EXPECT_EQ(d.mMax2, d.mMax1);
}

TEST(TruePeakDetector, ImpulseAt96kHzPeaksOnTheTwelfthAndThirteenthCalls)
{
  TruePeakDetector d;
  d.Init(96000.0);
  std::vector<double> peaks;
  for (int n = 0; n < 30; ++n)
  {
    d.Process(n == 0 ? 1.0 : 0.0);
    peaks.push_back(d.mPeak);
  }
  // Indices 11 and 12 are the twelfth and thirteenth calls; at 2x the impulse takes longer to
  // reach the interpolated peak than at 4x.
  EXPECT_NEAR(peaks[11], 0.90921, 5e-6);
  EXPECT_NEAR(peaks[12], 0.90921, 5e-6);
  EXPECT_NEAR(d.mMax1, 0.90921, 5e-6);
}

TEST(TruePeakDetector, ConstantInputReadsTheNetGainOfEachFactor)
{
  // Net gain F / sum: phases 0 and 3 of the 4x set sum to 1.0015869140625, so a constant reads
  // 4 x 1.0015869140625 / 3.94921875 at 48 kHz; each 2x phase sums to half the set.
  struct Case { double rate; double reading; double tolerance; };
  const Case kCases[] = {
    {48000.0, 1.01446587537092, 1e-14},
    {96000.0, 1.0, 4e-16},
    {192000.0, 1.0, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    TruePeakDetector d;
    d.Init(c.rate);
    // Far more calls than the line needs to fill with the constant (12 at 4x, 24 at 2x), so the
    // reading is settled.
    for (int n = 0; n < 100; ++n)
      d.Process(1.0);
    // 4 x 1.0015869140625 / 3.94921875 = 1.01447 at 48 kHz; at 2x, 2 x (sum / 2) / sum = 1; at 1x
    // the zero tolerance means |x| comes through unscaled.
    EXPECT_NEAR(d.mPeak, c.reading, c.tolerance);
  }
}

TEST(TruePeakDetector, InterSamplePeaksOfTheTruePeakTestSinesAt48kHz)
{
  // Steady sines whose samples miss the crest; the true peak is the amplitude. The tolerance of
  // the true-peak conformance tests is +0.2 / -0.4 dB.
  struct Case { const char* what; double cyclesPerSample; double phaseDeg; double amplitudeDb; };
  const Case kCases[] = {
    {"fs/4, 0 deg, -6 dBFS", 1.0 / 4.0, 0.0, -6.0},
    {"fs/4, 45 deg, -6 dBFS", 1.0 / 4.0, 45.0, -6.0},
    {"fs/6, 60 deg, -6 dBFS", 1.0 / 6.0, 60.0, -6.0},
    {"fs/8, 67.5 deg, -6 dBFS", 1.0 / 8.0, 67.5, -6.0},
    {"fs/4, 45 deg, 0 dBTP", 1.0 / 4.0, 45.0, 0.0},
    {"fs/6, 60 deg, 0 dBTP", 1.0 / 6.0, 60.0, 0.0},
    {"fs/8, 67.5 deg, 0 dBTP", 1.0 / 8.0, 67.5, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    TruePeakDetector d;
    d.Init(48000.0);
    const double amplitude = std::pow(10.0, c.amplitudeDb / 20.0);
    const double phase = c.phaseDeg * std::numbers::pi / 180.0;
    double steadyPeak = 0.0;  // once the line holds only the sine, not its abrupt start
    for (int n = 0; n < 48000; ++n)
    {
      const double x = amplitude * std::sin(2.0 * std::numbers::pi * c.cyclesPerSample * n + phase);
      d.Process(x);
      // Readings from the first kTaps samples are ignored while the line still mixes the zeros
      // before the sine with its sudden start.
      if (n >= TruePeakDetector::kTaps)
        steadyPeak = std::max(steadyPeak, d.mPeak);
    }
    const double readingDb = 20.0 * std::log10(steadyPeak);
    EXPECT_LE(readingDb, c.amplitudeDb + 0.2);
    EXPECT_GE(readingDb, c.amplitudeDb - 0.4);
  }
}

namespace
{
// The detector written the plain way: a 48-slot circular line into which every input, times
// the factor, is written F times, and for each phase a dot product over every F-th slot back
// from where this input was first written, against the set read from its end.
struct PlainDetector
{
  // Takes the tuned detector's factor, coefficient pointer and normaliser, so any difference comes
  // from the summing alone.
  explicit PlainDetector(const TruePeakDetector& tuned)
    : factor(tuned.mFactor), coef(tuned.mCoef), norm(tuned.mNorm) {}
  double Process(double x)
  {
    if (factor == 1)
      return std::fabs(x) * norm;
    const int first = pos;
    double v = 0.0;
    for (int i = 0; i < factor; ++i)
    {
      // Each phase writes the scaled input into the next slot, so after F writes the input fills F
      // consecutive slots.
      line[pos] = factor * x;
      double y = 0.0;
      // Phase i uses taps 47 - i, 47 - i - F, ... down to 0 (12 taps at 4x); adding 48 before the
      // second modulo keeps negative slot indices in range.
      for (int m = 0; 47 - i - factor * m >= 0; ++m)
        y += line[((first - factor * m) % 48 + 48) % 48] * coef[47 - i - factor * m];
      pos = (pos + 1) % 48;
      v = std::max(v, std::fabs(y));
    }
    // The raw sample magnitude also counts, so a reading is never below |x| x norm.
    return std::max(v, std::fabs(x)) * norm;
  }
  int factor;
  const double* coef;
  double norm;
  double line[48] = {};
  int pos = 0;
};
} // namespace

TEST(TruePeakDetector, MatchesThePlainCircularLineBitForBit)
{
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakDetector d;
    d.Init(rate);
    PlainDetector plain(d);
    uint32_t state = 7u;
    for (int n = 0; n < 5000; ++n)
    {
      // A 32-bit linear congruential step that wraps modulo 2^32, giving the same sequence on
      // every run.
      state = state * 1664525u + 1013904223u;
      // Stretches of 250 full-scale samples alternate with 250 at 1e-6, so tiny inputs follow
      // large ones still in the history.
      const double x = (static_cast<double>(state) / 4294967296.0 - 0.5) * (n % 500 < 250 ? 2.0 : 1e-6);
      d.Process(x);
      ASSERT_EQ(d.mPeak, plain.Process(x)) << "sample " << n;
    }
  }
}

// The block path against the plain line, over irregular block sizes (lane-group remainders,
// chunk edges, blocks shorter than the history), each block's peaks and the state it leaves.
void CheckBlocksMatchThePlainCircularLineBitForBit()
{
  const int kBlockSizes[] = {1, 2, 3, 4, 5, 11, 12, 13, 255, 256, 257, 1000, 8192, 7};
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakDetector d;
    d.Init(rate);
    PlainDetector plain(d);
    uint32_t state = 11u;
    // n runs on across blocks, so the loud and quiet stretches straddle block boundaries.
    int n = 0;
    for (int round = 0; round < 3; ++round)
      for (int size : kBlockSizes)
      {
        std::vector<double> x(static_cast<size_t>(size));
        for (double& v : x)
        {
          state = state * 1664525u + 1013904223u;
          v = (static_cast<double>(state) / 4294967296.0 - 0.5) * (n++ % 500 < 250 ? 2.0 : 1e-6);
        }
        std::vector<double> peaks(x.size());
        // Every other block runs sample by sample: both paths must hand over to each other.
        if (round == 1 && size % 2 == 1)
          for (size_t i = 0; i < x.size(); ++i)
          {
            d.Process(x[i]);
            peaks[i] = d.mPeak;
          }
        else
          d.ProcessBlock(x.data(), peaks.data(), size);
        double largest = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
          const double expected = plain.Process(x[i]);
          largest = std::max(largest, expected);
          ASSERT_EQ(peaks[i], expected) << "block of " << size << ", sample " << i;
        }
        // After a block, mPeak holds the reading of its last sample.
        EXPECT_EQ(d.mPeak, peaks.back()) << "block of " << size;
        // GE rather than EQ, because mMax1 also holds maxima from earlier blocks.
        EXPECT_GE(d.mMax1, largest) << "block of " << size;
        EXPECT_EQ(d.mMax1, d.mMax2) << "block of " << size;
      }
  }
}

TEST(TruePeakDetector, BlocksMatchThePlainCircularLineBitForBit)
{
  // The same check runs in each lane build, so every build of the block path is held to the plain
  // line.
  vantrel::test::InEveryLaneBuild(CheckBlocksMatchThePlainCircularLineBitForBit);
}

TEST(TruePeakDetector, ResetClearsTheHistoryAndTheMaxima)
{
  for (double rate : {48000.0, 96000.0, 192000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakDetector fresh, used;
    fresh.Init(rate);
    used.Init(rate);
    for (int n = 0; n < 100; ++n)
      used.Process(std::sin(0.3 * n));
    // After Reset the used detector must track a fresh one exactly, so no history or maximum
    // survives.
    used.Reset();
    EXPECT_EQ(used.mMax1, 0.0);
    for (int n = 0; n < 60; ++n)
    {
      const double x = n % 7 == 0 ? 0.5 : -0.25;
      fresh.Process(x);
      used.Process(x);
      ASSERT_EQ(used.mPeak, fresh.mPeak) << "call " << n;
    }
  }
}

TEST(TruePeakDetector, ACopyKeepsItsOwnCoefficientSet)
{
  TruePeakDetector a;
  a.Init(48000.0);
  TruePeakDetector b = a;
  // b's pointer must point into b's own table; a copy that kept a's pointer would fail here.
  EXPECT_EQ(b.mCoef, b.mCoef4x);
  b.Init(96000.0);
  // Re-initialising the copy leaves the original's set unchanged.
  EXPECT_EQ(a.mCoef, a.mCoef4x);
  EXPECT_EQ(b.mCoef, b.mCoef2x);
}

TEST(TruePeakDetector, ProcessNeverAllocates)
{
  TruePeakDetector d[3];
  d[0].Init(48000.0);
  d[1].Init(96000.0);
  d[2].Init(192000.0);
  std::vector<double> x(5000), peaks(5000);
  for (size_t n = 0; n < x.size(); ++n)
    x[n] = std::sin(0.01 * static_cast<double>(n));
  // Counting starts after the vectors are sized, so only allocations inside Process and
  // ProcessBlock count.
  vantrel::test::ScopedAllocationCount allocations;
  for (int n = 0; n < 1000; ++n)
    for (TruePeakDetector& det : d)
      det.Process(std::sin(0.01 * n));
  for (TruePeakDetector& det : d)
    det.ProcessBlock(x.data(), peaks.data(), static_cast<int>(x.size()));
  EXPECT_EQ(allocations.Count(), 0);
}

// Block calls against sample-by-sample calls of a twin, compared as bits: the peaks, the
// holds, the last phase value and the history, over material that tells signed zeros apart
// (silence of either sign, a single -0 after a sound) and material whose sums overflow.
void CheckBlocksLeaveTheSameBitsAsSampleBySampleCalls()
{
  // Bits tell -0 from +0 and compare NaN results, which == cannot.
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  struct Material
  {
    const char* name;
    double (*sample)(int n, uint32_t random);
  };
  const Material kMaterials[] = {
      {"noise", [](int, uint32_t r) { return static_cast<double>(r) / 4294967296.0 - 0.5; }},
      {"signed silence", [](int n, uint32_t r) {
         return n % 97 == 0 ? static_cast<double>(r) / 4294967296.0 - 0.5
                            : ((r >> 7) % 2 == 0 ? -0.0 : 0.0);
       }},
      {"overflow", [](int n, uint32_t r) {
         const double v = static_cast<double>(r) / 4294967296.0 - 0.5;
         // Inputs up to about 8.5e307 overflow to infinity once multiplied by F = 4 and summed,
         // and a NaN arrives at every sample 500 of a thousand.
         return n % 300 < 40 ? v * 1.7e308 : (n % 1000 == 500 ? std::nan("") : v);
       }},
  };
  const int kBlockSizes[] = {1, 7, 8, 9, 15, 16, 17, 255, 256, 257, 3, 1000};
  for (double rate : {48000.0, 96000.0, 192000.0})
    for (const Material& material : kMaterials)
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << material.name);
      TruePeakDetector blocks;
      blocks.Init(rate);
      // The twin is a copy taken right after Init, so both start from the same bits.
      TruePeakDetector samples = blocks;
      uint32_t state = 5u;
      int n = 0;
      for (int round = 0; round < 2; ++round)
        for (int size : kBlockSizes)
        {
          std::vector<double> x(static_cast<size_t>(size)), peaks(x.size());
          for (double& v : x)
          {
            state = state * 1664525u + 1013904223u;
            v = material.sample(n++, state);
          }
          blocks.ProcessBlock(x.data(), peaks.data(), size);
          for (size_t i = 0; i < x.size(); ++i)
          {
            samples.Process(x[i]);
            ASSERT_EQ(bits(peaks[i]), bits(samples.mPeak)) << "block of " << size << ", sample " << i;
          }
          ASSERT_EQ(bits(blocks.mMax1), bits(samples.mMax1)) << "block of " << size;
          ASSERT_EQ(bits(blocks.mMax2), bits(samples.mMax2)) << "block of " << size;
          ASSERT_EQ(bits(blocks.mAcc), bits(samples.mAcc)) << "block of " << size;
          // Only the kTaps / F history entries a phase reads are compared, starting at mPos; at
          // factor 1 there are none.
          const int phaseTaps = blocks.mFactor > 1 ? TruePeakDetector::kTaps / blocks.mFactor : 0;
          for (int m = 0; m < phaseTaps; ++m)
            ASSERT_EQ(bits(blocks.mLine[blocks.mPos + m]), bits(samples.mLine[samples.mPos + m]))
                << "block of " << size << ", history " << m;
        }
    }
}

TEST(TruePeakDetector, BlocksLeaveTheSameBitsAsSampleBySampleCalls)
{
  vantrel::test::InEveryLaneBuild(CheckBlocksLeaveTheSameBitsAsSampleBySampleCalls);
}

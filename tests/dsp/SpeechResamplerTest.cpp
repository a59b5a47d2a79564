#include "dsp/SpeechResampler.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kOutputs = 1024;

// Resampler state in memory aligned like the detector's block.
struct ResamplerHolder
{
  explicit ResamplerHolder(int rate, int outputs = kOutputs)
  {
    unsigned inputPerBlock = 0;
    const size_t bytes = PolyphaseResampler::QuerySize(rate, inputPerBlock);
    mMemory.reset(static_cast<unsigned char*>(std::malloc(bytes)));
    ok = PolyphaseResampler::Init(mMemory.get(), outputs, rate, kSpeechRate) == 0;
  }
  PolyphaseResampler& operator*() { return *reinterpret_cast<PolyphaseResampler*>(mMemory.get()); }
  struct Free { void operator()(unsigned char* p) const { std::free(p); } };
  std::unique_ptr<unsigned char, Free> mMemory;
  bool ok = false;
};

// Amplitude of the component at frequency f in x (least squares over sine and cosine).
double ToneAmplitude(const std::vector<float>& x, double f, double rate)
{
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (size_t n = 0; n < x.size(); ++n)
  {
    const double s = std::sin(kTwoPi * f * n / rate), c = std::cos(kTwoPi * f * n / rate);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    xs += x[n] * s;
    xc += x[n] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  return std::hypot(a, b);
}

// Runs `blocks` calls on a sine of the given frequency and amplitude; returns the outputs
// after the first two blocks (the filter has settled by then).
std::vector<float> ResampleSine(int rate, double freq, double amplitude, int blocks)
{
  ResamplerHolder r(rate);
  std::vector<float> out;
  std::vector<float> block(kOutputs);
  long n = 0;
  for (int b = 0; b < blocks; ++b)
  {
    const unsigned need = PolyphaseResampler::InputNeeded(*r);
    std::vector<float> in(need);
    for (unsigned i = 0; i < need; ++i, ++n)
      in[i] = static_cast<float>(amplitude * std::sin(kTwoPi * freq * n / rate));
    PolyphaseResampler::Process(*r, need, in.data(), block.data());
    if (b >= 2)
      out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}
// The resampler computed one output at a time: each output is one running float sum over its
// phase's taps, newest input first, in a history ring. Process must match it bit for bit.
struct ScalarResampler
{
  ScalarResampler(int rate, int outputs)
    : mUp(PolyphaseResampler::FindRow(rate, kSpeechRate)->mUp),
      mDown(PolyphaseResampler::FindRow(rate, kSpeechRate)->mDown),
      mOutputs(outputs),
      mTaps(64 * mDown + 1),
      mCoefficients(PolyphaseResampler::Coefficients(rate)),
      mHistory(256, 0.0f)
  {
  }

  void Process(unsigned inputCount, const float* input, float* output)
  {
    unsigned consumed = 0;
    auto nextInput = [&]() -> float {
      if (mCarry)
      {
        mCarry = false;
        return mStash;
      }
      return consumed < inputCount ? input[consumed++] : 0.0f;
    };
    const int mask = static_cast<int>(mHistory.size()) - 1;
    if (!mPrimed)
    {
      mHistory[0] = nextInput();
      mPos = 0;
      mPrimed = true;
    }
    for (int j = 0; j < mOutputs; ++j)
    {
      float y = 0.0f;
      int p = mPos;
      for (int t = mPhase; t < mTaps; t += mUp)
      {
        y += mHistory[static_cast<size_t>(p)] * mCoefficients[t];
        p = (p - 1) & mask;
      }
      output[j] = y;
      mPhase += mDown;
      while (mPhase > mUp)
      {
        mPhase -= mUp;
        mPos = (mPos + 1) & mask;
        mHistory[static_cast<size_t>(mPos)] = nextInput();
      }
    }
    mCarry = consumed < inputCount;
    if (mCarry)
      mStash = input[consumed];
  }

  int mUp, mDown, mOutputs, mTaps;
  const float* mCoefficients;
  std::vector<float> mHistory;
  int mPos = 0;
  int mPhase = 0;
  bool mPrimed = false;
  bool mCarry = false;
  float mStash = 0.0f;
};

uint32_t Bits(float v)
{
  uint32_t b;
  std::memcpy(&b, &v, sizeof(b));
  return b;
}

// Input signals, each a function of the sample index, the resampler and a random source.
enum class Signal { Noise, LargeNoise, SignedZeros, CancellingZeros, Denormals, Overflowing, Mixed };

// Zeros whose signs make every product of output 100 i + 50 a negative zero, so that sum is
// +0 only because it starts from 0.0f (at 32 and 48 kHz, where output j's newest input is
// M j - 1 and its taps are h[1], h[2], ...; elsewhere plain random signed zeros).
float CancellingZero(const ScalarResampler& r, long n, std::mt19937& rng)
{
  if (r.mUp != 1)
    return (rng() & 1) ? -0.0f : 0.0f;
  const long first = (n + r.mDown) / r.mDown;  // first output whose newest input is at or after n
  const long target = first + (150 - first % 100) % 100;
  const long k = r.mDown * target - 1 - n;
  if (k >= r.mTaps - 1)
    return 0.0f;
  return r.mCoefficients[1 + k] > 0.0f ? -0.0f : 0.0f;
}

float SignalSample(Signal signal, long n, const ScalarResampler& r, std::mt19937& rng)
{
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  switch (signal)
  {
  case Signal::CancellingZeros: return CancellingZero(r, n, rng);
  case Signal::Noise: return unit(rng);
  case Signal::LargeNoise: return 1e30f * unit(rng);
  case Signal::SignedZeros: return (rng() & 1) ? -0.0f : 0.0f;
  case Signal::Denormals: return FLT_TRUE_MIN * static_cast<float>(static_cast<int>(rng() % 2001) - 1000);
  case Signal::Overflowing: return (n / 700) % 2 ? FLT_MAX * unit(rng) : -0.0f;  // sums reach inf and NaN
  case Signal::Mixed:
    switch (rng() % 6)
    {
    case 0: return -0.0f;
    case 1: return FLT_TRUE_MIN;
    case 2: return -FLT_MIN / 3.0f;
    case 3: return 3e38f;
    case 4: return -INFINITY;
    default: return unit(rng);
    }
  }
  return 0.0f;
}
} // namespace

// The block path sums several outputs side by side; every output keeps the operands and the
// order of the one-at-a-time sum, so outputs and state must be bit-identical to it, across
// rates, special values, block counts that hold one input over, short and long calls.
TEST(PolyphaseResampler, MatchesTheOneOutputAtATimeSumBitForBit)
{
  // Call sizes relative to InputNeeded: 0 = exactly what is needed.
  struct Pattern { const char* name; int outputs; std::vector<int> extra; };
  const Pattern kPatterns[] = {
    {"whole blocks", kOutputs, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"short and long calls", kOutputs, {0, -1, -700, 0, 3, 0, -100000, 0, 1, 0, 0}},
    {"37 outputs per call", 37, {0, -2800, -2900, -2980, 0, -2990, -2995}},
  };
  const Signal kSignals[] = {Signal::Noise,     Signal::LargeNoise,  Signal::SignedZeros, Signal::CancellingZeros,
                             Signal::Denormals, Signal::Overflowing, Signal::Mixed};
  for (int rate : {32000, 44100, 48000})
    for (const Pattern& pattern : kPatterns)
      for (Signal signal : kSignals)
      {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << pattern.name << ", signal "
                                        << static_cast<int>(signal));
        ResamplerHolder r(rate, pattern.outputs);
        ASSERT_TRUE(r.ok);
        ScalarResampler reference(rate, pattern.outputs);
        std::mt19937 rng(static_cast<unsigned>(rate) + static_cast<unsigned>(signal));
        long n = 0;
        for (size_t call = 0; call < pattern.extra.size(); ++call)
        {
          const int need = static_cast<int>(PolyphaseResampler::InputNeeded(*r));
          const unsigned count = static_cast<unsigned>(std::max(0, need + pattern.extra[call]));
          std::vector<float> in(count);
          for (float& v : in)
            v = SignalSample(signal, n++, reference, rng);
          std::vector<float> got(static_cast<size_t>(pattern.outputs)), want(got.size());
          PolyphaseResampler::Process(*r, count, in.data(), got.data());
          reference.Process(count, in.data(), want.data());
          for (size_t j = 0; j < got.size(); ++j)
            ASSERT_EQ(Bits(got[j]), Bits(want[j])) << "call " << call << ", output " << j << ": "
                                                   << got[j] << " vs " << want[j];
          ASSERT_EQ((*r).mPhase, reference.mPhase) << "call " << call;
          ASSERT_EQ((*r).mHistoryPos, reference.mPos) << "call " << call;
          ASSERT_EQ((*r).mCarry != 0, reference.mCarry) << "call " << call;
          if (reference.mCarry)
          {
            ASSERT_EQ(Bits((*r).mStash), Bits(reference.mStash)) << "call " << call;
          }
          for (size_t i = 0; i < reference.mHistory.size(); ++i)
            ASSERT_EQ(Bits((*r).mHistory[i]), Bits(reference.mHistory[i])) << "call " << call << ", slot " << i;
        }
      }
}

TEST(PolyphaseResampler, RateTableGivesSizesAndRejectsOtherRates)
{
  struct Case { int rate; int taps; unsigned inputPerBlock; int historySize; int up; int down; };
  const Case kCases[] = {
    {32000, 129, 2048, 256, 1, 2},
    {44100, 28225, 2823, 256, 160, 441},
    {48000, 193, 3072, 256, 1, 3},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    unsigned inputPerBlock = 0;
    const size_t bytes = PolyphaseResampler::QuerySize(c.rate, inputPerBlock);
    EXPECT_EQ(inputPerBlock, c.inputPerBlock);
    EXPECT_GE(bytes, sizeof(PolyphaseResampler) + sizeof(float) * c.historySize);
    ResamplerHolder r(c.rate);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ((*r).mTaps, c.taps);
    EXPECT_EQ((*r).mHistorySize, c.historySize);
    EXPECT_EQ((*r).mHistoryMask, c.historySize - 1);
    EXPECT_EQ((*r).mUp, c.up);
    EXPECT_EQ((*r).mDown, c.down);
    EXPECT_EQ(PolyphaseResampler::InputNeeded(*r), c.inputPerBlock);
  }
  for (int rate : {0, 8000, 22050, 88200, 96000})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    unsigned inputPerBlock = 12345;
    EXPECT_EQ(PolyphaseResampler::QuerySize(rate, inputPerBlock), 0u);
    EXPECT_EQ(inputPerBlock, 12345u);  // untouched
    alignas(std::max_align_t) unsigned char memory[sizeof(PolyphaseResampler)];
    EXPECT_EQ(PolyphaseResampler::Init(memory, kOutputs, rate, kSpeechRate), -1);
  }
}

TEST(PolyphaseResampler, CoefficientTablesAreSymmetricWithBranchGainsOf099)
{
  struct Case { int rate; int up; int down; double cutoffHz; };
  const Case kCases[] = {{32000, 1, 2, 7171.8505}, {44100, 160, 441, 7399.0748}, {48000, 1, 3, 7447.9002}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    const float* h = PolyphaseResampler::Coefficients(c.rate);
    ASSERT_NE(h, nullptr);
    const int taps = 64 * c.down + 1;
    const int centre = 32 * c.down;
    for (int n = 0; n < taps; ++n)
      ASSERT_EQ(h[n], h[taps - 1 - n]) << "tap " << n;
    // The centre tap is the sinc's peak: 0.99 x L x 2 fc / (L fs) with window 1.
    EXPECT_NEAR(h[centre], 0.99 * 2.0 * c.cutoffHz / c.rate, 1e-7);
    // The Kaiser window (beta 8.6) leaves 1 / I0(8.6) of the sinc at the ends.
    for (int branch = 0; branch < c.up; ++branch)
    {
      double sum = 0.0;
      for (int n = branch; n < taps; n += c.up)
        sum += h[n];
      ASSERT_NEAR(sum, 0.99, 2e-4) << "branch " << branch;
    }
  }
}

TEST(PolyphaseResampler, InputNeededFollowsTheRateExactly)
{
  struct Case { int rate; double perBlock; };
  const Case kCases[] = {{32000, 2048.0}, {44100, 2822.4}, {48000, 3072.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    ResamplerHolder r(c.rate);
    std::vector<float> in(4096, 0.0f), out(kOutputs);
    const unsigned full = static_cast<unsigned>(std::ceil(c.perBlock));
    double taken = 0.0;
    bool sawShort = false;
    for (int call = 1; call <= 200; ++call)
    {
      const unsigned need = PolyphaseResampler::InputNeeded(*r);
      ASSERT_TRUE(need == full || need + 1 == full) << "call " << call << " needs " << need;
      sawShort = sawShort || need != full;
      PolyphaseResampler::Process(*r, need, in.data(), out.data());
      taken += need;
      ASSERT_LE((*r).mCarry, 1);
      // Samples taken so far (one of them possibly held over) track the exact ratio.
      ASSERT_GE(taken - call * c.perBlock, 0.0) << "call " << call;
      ASSERT_LT(taken - call * c.perBlock, 2.0) << "call " << call;
    }
    EXPECT_EQ(sawShort, c.rate == 44100);  // 2823 and 2822 alternate only at 44.1 kHz
  }
}

TEST(PolyphaseResampler, At441kHzCallsTake2823Or2822SamplesInAFiveCallPattern)
{
  // By hand: the phase after each call runs 64, 128, 32, 96, 160, 64, ... (steps of
  // 1024 x 441 mod 160); a call whose reads fall one short of its samples carries one.
  const unsigned kExpected[] = {2823, 2823, 2822, 2823, 2822, 2822, 2823, 2822, 2823, 2822, 2822};
  ResamplerHolder r(44100);
  std::vector<float> in(2823, 0.0f), out(kOutputs);
  for (size_t call = 0; call < std::size(kExpected); ++call)
  {
    const unsigned need = PolyphaseResampler::InputNeeded(*r);
    ASSERT_EQ(need, kExpected[call]) << "call " << call + 1;
    PolyphaseResampler::Process(*r, need, in.data(), out.data());
  }
}

TEST(PolyphaseResampler, PassesTheSpeechBandAt099AndRejectsAboveIt)
{
  struct Case { int rate; double freq; double minDb; double maxDb; };
  const double kPassDb = 20.0 * std::log10(0.99);
  const Case kCases[] = {
    {32000, 100.0, kPassDb - 0.002, kPassDb + 0.002},
    {32000, 6500.0, kPassDb - 0.002, kPassDb + 0.002},
    {44100, 1000.0, kPassDb - 0.002, kPassDb + 0.002},
    {44100, 6500.0, kPassDb - 0.002, kPassDb + 0.002},
    {48000, 3000.0, kPassDb - 0.002, kPassDb + 0.002},
    {48000, 6500.0, kPassDb - 0.002, kPassDb + 0.002},
    // Stop band from 8.2 kHz: what folds back into 0 .. 8 kHz is at least 86 dB down.
    {32000, 8200.0, -300.0, -86.0},
    {32000, 12000.0, -300.0, -86.0},
    {44100, 8200.0, -300.0, -86.0},
    {44100, 15000.0, -300.0, -86.0},
    {44100, 21000.0, -300.0, -86.0},
    {48000, 8200.0, -300.0, -86.0},
    {48000, 19000.0, -300.0, -86.0},
  };
  constexpr double kAmplitude = 10000.0;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.freq << " Hz");
    const std::vector<float> out = ResampleSine(c.rate, c.freq, kAmplitude, 8);
    double db = 0.0;
    if (c.freq < kSpeechRate / 2)
    {
      db = 20.0 * std::log10(ToneAmplitude(out, c.freq, kSpeechRate) / kAmplitude);
    }
    else
    {
      double power = 0.0;  // a folded tone lands anywhere: use the output's rms
      for (float v : out)
        power += static_cast<double>(v) * v;
      db = 10.0 * std::log10(power / out.size() / (kAmplitude * kAmplitude / 2.0) + 1e-30);
    }
    EXPECT_GE(db, c.minDb);
    EXPECT_LE(db, c.maxDb);
  }
}

TEST(PolyphaseResampler, ProcessDoesNotAllocate)
{
  ResamplerHolder r(44100);
  std::vector<float> in(2823, 0.25f), out(kOutputs);
  vantrel::test::ScopedAllocationCount count;
  for (int i = 0; i < 5; ++i)
    PolyphaseResampler::Process(*r, PolyphaseResampler::InputNeeded(*r), in.data(), out.data());
  EXPECT_EQ(count.Count(), 0);
}

/*
 * Checks DialogLoudnessMeter by feeding it stereo samples through Process or ProcessBlock and
 * reading its speech gate, its ranges and GetDialogLoudness. Signals that are not speech must
 * leave the gate empty and the reading at kSilenceDb. At rates where the gate is disabled, nothing
 * is stored, but the K-weighting and windows keep running. With speech present, the reading is
 * compared against libebur128's momentary loudness of a steady tone. Reset and a re-Init to
 * another rate clear stored data, the block path must match the per-sample path bit for bit, and
 * neither path may allocate. Tests that need the spoken fixture skip when LoadSpokenFixture
 * returns an empty vector.
 */
#include "dsp/DialogLoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/Levels.h"
#include "tests/dsp/SpeechTestSignals.h"
#include "tests/support/AllocationCounter.h"

#ifdef VANTREL_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Every meter in this file is Init-ed with this window length in milliseconds.
constexpr double kPluginWindowMs = 3000.0;

// Gives each test a meter that has already been Init-ed at the requested rate with the 3000 ms
// window.
std::unique_ptr<DialogLoudnessMeter> MakeMeter(double rate)
{
  auto m = std::make_unique<DialogLoudnessMeter>();
  m->Init(rate, kPluginWindowMs);
  return m;
}

// Sends the same value to left and right, one Process call per sample, so both channel lanes see
// identical input.
void FeedMono(DialogLoudnessMeter& m, const std::vector<float>& x)
{
  for (float v : x)
    m.Process(v, v);
}
} // namespace

// Each case is eight seconds of a signal with no speech in it, at three different rates. After
// feeding it, the gate must hold no block and the reading must be kSilenceDb, never some low
// finite value.
TEST(DialogLoudnessMeter, NonSpeechNeverGivesAValue)
{
  struct Case { const char* name; double rate; std::vector<float> signal; };
  const Case kCases[] = {
    {"silence", 48000, std::vector<float>(48000 * 8, 0.0f)},
    {"steady tone", 48000, speechtest::Tone(48000, 1000.0, 0.3, 48000 * 8)},
    {"white noise", 44100, speechtest::WhiteNoise(0.2, 44100 * 8, 4)},
    {"white noise", 32000, speechtest::WhiteNoise(0.2, 32000 * 8, 6)},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.rate << " Hz");
    auto m = MakeMeter(c.rate);
    FeedMono(*m, c.signal);
    EXPECT_FALSE(m->mGate.HasData());
    EXPECT_EQ(m->GetDialogLoudness(), kSilenceDb);
  }
}

// At these four rates the gate's mEnabled must be false right after Init. Feeding a signal must
// then store no speech, while the range still advances: mPos + mFull > 0 shows it counted blocks.
// White noise replaces the fixture when the fixture is missing, so the test runs either way.
TEST(DialogLoudnessMeter, UnsupportedRatesStoreNothingButKeepMeasuring)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  for (double rate : {22050.0, 88200.0, 96000.0, 192000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    auto m = MakeMeter(rate);
    EXPECT_FALSE(m->mGate.mEnabled);
    // Whatever it hears (here the spoken fixture played at the wrong rate), no data.
    std::vector<float> x = speech.empty() ? speechtest::WhiteNoise(0.2, 44100 * 8, 1) : speech;
    FeedMono(*m, x);
    EXPECT_FALSE(m->mGate.HasData());
    EXPECT_GT(m->mRange.mPos + m->mRange.mFull, 0);  // the K-weighting and windows keep running
  }
}

TEST(DialogLoudnessMeter, SpeechOverASteadyHighToneReadsTheTonesLoudness)
{
  // A 12 kHz tone, far above the detector's band, sets the K-weighted power of every
  // block; quiet speech in the mid signal makes the blocks speech. The read-out must be
  // the tone's momentary loudness as an independent BS.1770 meter measures it.
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated";
#ifndef VANTREL_HAVE_EBUR128
  GTEST_SKIP() << "libebur128 (the reference meter) was not found";
#else
  // This test runs only at the fixture's own rate, so the detector is active.
  constexpr double kRate = speechtest::kFixtureRate;
  constexpr double kToneAmplitude = 0.25;
  constexpr double kSpeechGain = 0.02;
  const long lead = static_cast<long>(3 * kRate);  // fills the alignment delay with the tone alone
  std::vector<double> left(lead + speech.size());
  for (size_t n = 0; n < left.size(); ++n)
  {
    const double tone = kToneAmplitude * std::sin(kTwoPi * 12000.0 * n / kRate);
    // Speech enters only after the lead and is scaled by 0.02. The 12 kHz tone therefore dominates
    // the K-weighted power of every block, while the speech decides which blocks count.
    left[n] = tone + (n >= static_cast<size_t>(lead) ? kSpeechGain * speech[n - lead] : 0.0);
  }
  auto m = MakeMeter(kRate);
  for (double v : left)
    m->Process(v, v);
  ASSERT_TRUE(m->mGate.HasData());

  // The reference meter is set up for two channels and momentary mode only. It is fed one second
  // of the same tone alone, on both channels, which is longer than the momentary window.
  ebur128_state* ref = ebur128_init(2, static_cast<unsigned long>(kRate), EBUR128_MODE_M);
  ASSERT_NE(ref, nullptr);
  std::vector<double> frames;
  for (long n = 0; n < static_cast<long>(kRate); ++n)
  {
    const double tone = kToneAmplitude * std::sin(kTwoPi * 12000.0 * n / kRate);
    frames.push_back(tone);
    frames.push_back(tone);
  }
  // The samples are interleaved left/right, so half the vector's length is the frame count.
  ebur128_add_frames_double(ref, frames.data(), frames.size() / 2);
  double toneLufs = 0.0;
  ebur128_loudness_momentary(ref, &toneLufs);
  ebur128_destroy(&ref);
  // The dialog reading must agree with the reference's momentary loudness of the tone to within
  // 0.1.
  EXPECT_NEAR(m->GetDialogLoudness(), toneLufs, 0.1);
#endif
}

// Reset must empty the gate at once, not after the stored blocks age out. The reading must return
// to kSilenceDb, while the detector stays enabled because the rate is unchanged.
TEST(DialogLoudnessMeter, ResetClearsTheSpeechRingAtOnce)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated";
  auto m = MakeMeter(speechtest::kFixtureRate);
  FeedMono(*m, speech);
  ASSERT_TRUE(m->mGate.HasData());
  EXPECT_GT(m->GetDialogLoudness(), -70.0);
  m->Reset();
  EXPECT_FALSE(m->mGate.HasData());
  EXPECT_EQ(m->GetDialogLoudness(), kSilenceDb);
  EXPECT_TRUE(m->mGate.mEnabled);  // the detector carries on
}

TEST(DialogLoudnessMeter, AChangeToAnUnsupportedRateLeavesNoData)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated";
  auto m = MakeMeter(speechtest::kFixtureRate);
  FeedMono(*m, speech);
  ASSERT_TRUE(m->mGate.HasData());
  // Re-Init to a rate without detection drops the stored speech and the detector object (null).
  // Speech fed afterwards is therefore ignored.
  m->Init(96000, kPluginWindowMs);
  EXPECT_FALSE(m->mGate.HasData());
  EXPECT_EQ(m->mGate.mDetector, nullptr);
  FeedMono(*m, speech);
  EXPECT_FALSE(m->mGate.HasData());
  m->Init(48000, kPluginWindowMs);  // and back: detection runs again
  EXPECT_TRUE(m->mGate.mEnabled);
}

// The block path leaves the meter exactly where Process leaves it: filters, windows, the
// speech gate and both ranges, whatever the block sizes, across a reset, with speech and
// without, at detecting and non-detecting rates.
TEST(DialogLoudnessMeter, BlocksMatchProcessBitForBit)
{
  // The sizes are cycled in this order: single samples, odd sizes, sizes above and below powers of
  // two, and 8192. Any carry-over of state across block edges is exercised this way.
  const int kBlockSizes[] = {1, 7, 4410, 13, 8192, 256, 3, 1000, 2};
  std::vector<float> speech = speechtest::LoadSpokenFixture();
  const bool spoken = !speech.empty();
  // Twelve seconds of noise at the fixture's rate stand in when the fixture is missing. The first
  // case then still runs, but it is not expected to store speech.
  if (!spoken)
    speech = speechtest::WhiteNoise(0.2, speechtest::kFixtureRate * 12, 9);
  struct Case { double rate; std::vector<float> mid; };
  const Case kCases[] = {
    {speechtest::kFixtureRate, speech},
    {48000, speechtest::WhiteNoise(0.3, 48000 * 8, 10)},
    {32000, speechtest::Tone(32000, 440.0, 0.4, 32000 * 8)},
    {96000, speechtest::WhiteNoise(0.1, 96000 * 5, 11)},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    auto perSample = MakeMeter(c.rate);
    auto blocks = MakeMeter(c.rate);
    const int total = static_cast<int>(c.mid.size());
    // The reset is applied to both meters just before the block that contains sample resetAt. It
    // therefore lands on a block boundary, at the same point for both paths.
    const int resetAt = total / 3;
    std::vector<double> left, right;
    size_t next = 0;
    for (int n = 0; n < total;)
    {
      // The last block is clamped to the samples left, so the total is never overrun.
      const int size = std::min(kBlockSizes[next++ % std::size(kBlockSizes)], total - n);
      if (n <= resetAt && resetAt < n + size)
      {
        perSample->Reset();
        blocks->Reset();
      }
      left.resize(static_cast<size_t>(size));
      right.resize(static_cast<size_t>(size));
      for (int i = 0; i < size; ++i)
      {
        // Different channels, so a swapped lane would show.
        const double x = c.mid[static_cast<size_t>(n + i)];
        left[static_cast<size_t>(i)] = x;
        right[static_cast<size_t>(i)] = 0.6 * x + 0.05 * std::sin(0.003 * (n + i));
        // The per-sample meter consumes the block inside this loop. The block meter gets the same
        // left and right buffers right after it.
        perSample->Process(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
      }
      blocks->ProcessBlock(left.data(), right.data(), size);
      n += size;
      // ASSERT_EQ on doubles demands bit-identical state. This holds only if the block path
      // performs the same arithmetic in the same order as Process, for both filter stages and both
      // channel slots.
      for (int slot : {DialogLoudnessMeter::kLeftSlot, DialogLoudnessMeter::kRightSlot})
      {
        ASSERT_EQ(blocks->mHighPass[slot].mY1, perSample->mHighPass[slot].mY1) << n;
        ASSERT_EQ(blocks->mHighPass[slot].mX2, perSample->mHighPass[slot].mX2) << n;
        ASSERT_EQ(blocks->mShelf[slot].mY0, perSample->mShelf[slot].mY0) << n;
        ASSERT_EQ(blocks->mShelf[slot].mY2, perSample->mShelf[slot].mY2) << n;
      }
      // The window sums, the speech block position, the gate's sum and atomic position, and both
      // range states are compared after every block, not only at the end.
      ASSERT_EQ(blocks->mMomentary.mSum, perSample->mMomentary.mSum) << n;
      ASSERT_EQ(blocks->mWindow.mSum, perSample->mWindow.mSum) << n;
      ASSERT_EQ(blocks->mWindow.mMaxBlock, perSample->mWindow.mMaxBlock) << n;
      ASSERT_EQ(blocks->mSpeechBlock.mPos, perSample->mSpeechBlock.mPos) << n;
      ASSERT_EQ(blocks->mGate.mSum, perSample->mGate.mSum) << n;
      ASSERT_EQ(blocks->mGate.mPos.load(), perSample->mGate.mPos.load()) << n;
      ASSERT_EQ(blocks->mRange.mPowerSum, perSample->mRange.mPowerSum) << n;
      ASSERT_EQ(blocks->mRange.mRangeLu, perSample->mRange.mRangeLu) << n;
      ASSERT_EQ(blocks->mDialogRange.mPowerSum, perSample->mDialogRange.mPowerSum) << n;
      ASSERT_EQ(blocks->GetDialogLoudness(), perSample->GetDialogLoudness()) << n;
    }
    EXPECT_GT(perSample->mRange.mPowerSum, 0.0);  // the measuring window's range took blocks
    // Only the spoken fixture at its own rate is expected to fill the gate. Noise, a tone or a
    // non-detecting rate may leave it empty.
    if (spoken && c.rate == speechtest::kFixtureRate)
    {
      EXPECT_TRUE(perSample->mGate.HasData());  // the gate stored speech blocks on both paths
    }
  }
}

// The float-to-double copy happens before the counter starts, so only Process, ProcessBlock and
// Reset are counted. ProcessBlock gets the same buffer for both channels.
TEST(DialogLoudnessMeter, ProcessAndResetDoNotAllocate)
{
  auto m = MakeMeter(48000);
  const std::vector<float> noise = speechtest::WhiteNoise(0.2, 48000 * 4, 8);
  const std::vector<double> wide(noise.begin(), noise.end());
  vantrel::test::ScopedAllocationCount count;
  FeedMono(*m, noise);
  m->ProcessBlock(wide.data(), wide.data(), static_cast<int>(wide.size()));
  m->Reset();
  EXPECT_EQ(count.Count(), 0);
}

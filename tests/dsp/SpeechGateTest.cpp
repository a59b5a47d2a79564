/*
 * Tests the gate that keeps a dialogue meter's values only for blocks the speech detector classes
 * as speech. Each AddBlock takes a momentary value, a window value and the block's samples. Both
 * values pass through delay lines of 21 blocks so that they line up with the detector's late
 * decision. Stored values go into a ring whose position, full flag and mean are read through
 * atomics. Init must come first, with the ring capacity, rate and samples per block.
 */
#include "dsp/SpeechGate.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <vector>

#include "dsp/Levels.h"
#include "dsp/SpeechDetector.h"
#include "tests/dsp/SpeechTestSignals.h"
#include "tests/support/AllocationCounter.h"

namespace
{
constexpr int kBlock44k = 4410;  // 100 ms at 44.1 kHz
// Calls the detector needs before its first decision, and so the length of both delay lines.
constexpr int kDetectorDelayBlocks = 21;

// 100 ms blocks of the spoken fixture, each followed by `gap` blocks of silence.
std::vector<std::vector<float>> SpeechBlocksWithGaps(const std::vector<float>& speech, int gap)
{
  std::vector<std::vector<float>> blocks;
  for (size_t i = 0; i + kBlock44k <= speech.size(); i += kBlock44k)
  {
    blocks.emplace_back(speech.begin() + static_cast<long>(i), speech.begin() + static_cast<long>(i + kBlock44k));
    for (int g = 0; g < gap; ++g)
      blocks.emplace_back(kBlock44k, 0.0f);
  }
  return blocks;
}
} // namespace

TEST(SpeechGate, DetectsOnlyAtTheThreeDetectorRates)
{
  struct Case { double rate; bool enabled; };
  // 48000.7 Hz still enables detection, while 22050 Hz and the other rates leave the gate disabled
  // with no detector.
  const Case kCases[] = {{32000, true}, {44100, true}, {48000, true}, {48000.7, true},
                         {22050, false}, {88200, false}, {96000, false}, {192000, false}, {8000, false}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    SpeechGate gate;
    const int32_t perCall = static_cast<int32_t>(c.rate * 0.1);
    // Truncated to 4800 samples for 48000.7 Hz.
    gate.Init(SpeechGate::kHistoryBlocks, c.rate, perCall);
    EXPECT_EQ(gate.mEnabled, c.enabled);
    EXPECT_EQ(gate.mDetector != nullptr, c.enabled);
    EXPECT_FALSE(gate.HasData());
    // The detector needs 21 calls of 100 ms to decide: the alignment delay.
    EXPECT_EQ(gate.mValueDelay.mLength, c.enabled ? kDetectorDelayBlocks : 0);
    EXPECT_EQ(gate.mRangeDelay.mLength, c.enabled ? kDetectorDelayBlocks : 0);
    if (c.enabled)  // primed: silence is already decided as no speech
    {
      EXPECT_EQ(static_cast<SpeechDetector*>(gate.mDetector.get())->mDecision, kSpeechAbsent);
    }
  }
}

TEST(SpeechGate, EqualPowersInEverySpeechBlockReadAsThatPower)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated";
  struct Case { int gap; double power; };
  // Every block, speech or silence, carries the same power, so whichever blocks get stored, the
  // mean must equal that power.
  const Case kCases[] = {{0, 0.01}, {1, 0.01}, {3, 2.5e-4}, {0, 1.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.gap << " silent blocks after each speech block, power " << c.power);
    SpeechGate gate;
    gate.Init(SpeechGate::kHistoryBlocks, speechtest::kFixtureRate, kBlock44k);
    const std::vector<float> silence(kBlock44k, 0.0f);
    for (int i = 0; i < kDetectorDelayBlocks; ++i)  // the delay line now holds the power only
      gate.AddBlock(c.power, c.power, silence.data());
    EXPECT_FALSE(gate.HasData());
    int stored = 0;
    for (const std::vector<float>& block : SpeechBlocksWithGaps(speech, c.gap))
      stored += gate.AddBlock(c.power, c.power, block.data()).mStored ? 1 : 0;
    ASSERT_GT(stored, 20);
    EXPECT_TRUE(gate.HasData());
    EXPECT_EQ(gate.mPos.load(), stored);
    // Compared after rounding to a tenth in the loudness scale.
    EXPECT_DOUBLE_EQ(RoundToTenth(PowerToLufs(gate.mMean.load())), RoundToTenth(PowerToLufs(c.power)));
  }
}

TEST(SpeechGate, StoresDelayedMeansAndWrapsAfterItsCapacity)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated";
  constexpr int32_t kCapacity = 7;
  SpeechGate gate;
  gate.Init(kCapacity, speechtest::kFixtureRate, kBlock44k);
  std::vector<double> inputs;   // momentary value passed with each block
  std::deque<double> expected;  // the last kCapacity stored values
  int stored = 0;
  for (const std::vector<float>& block : SpeechBlocksWithGaps(speech, 0))
  {
    // The momentary values run 1, 2, 3 and so on, so each stored value shows which block it came
    // from.
    const double m = 1.0 + static_cast<double>(inputs.size());
    inputs.push_back(m);
    const SpeechGate::BlockResult r = gate.AddBlock(m, 0.5 * m, block.data());
    const size_t n = inputs.size() - 1;
    // Block n returns the value passed with block n - 21, or 0 while the delay line is still
    // filling.
    const double delayed = n >= kDetectorDelayBlocks ? inputs[n - kDetectorDelayBlocks] : 0.0;
    EXPECT_DOUBLE_EQ(r.mRangeValue, 0.5 * delayed);  // the window mean is delayed alike
    if (!r.mStored)
      continue;
    ++stored;
    expected.push_back(delayed);
    if (expected.size() > static_cast<size_t>(kCapacity))
      expected.pop_front();
  }
  ASSERT_GT(stored, kCapacity);
  EXPECT_EQ(gate.mFull.load(), 1);
  // After wrapping, the position equals the number stored modulo 7 and the mean covers the last 7
  // values.
  EXPECT_EQ(gate.mPos.load(), stored % kCapacity);
  EXPECT_TRUE(gate.HasData());  // also while mPos is back at 0
  const double mean = std::accumulate(expected.begin(), expected.end(), 0.0) / kCapacity;
  EXPECT_NEAR(gate.mMean.load(), mean, 1e-9 * mean);

  gate.ResetMeasurement();  // clears the ring at once; the detector carries on
  EXPECT_FALSE(gate.HasData());
  EXPECT_EQ(gate.mMean.load(), 0.0);
  EXPECT_NE(gate.mDetector, nullptr);
}

TEST(SpeechGate, AddBlockDoesNotAllocate)
{
  SpeechGate gate;
  // Init allocates before counting starts; 30 blocks take the detector past its start-up, so
  // decisions are made inside the counted scope.
  gate.Init(SpeechGate::kHistoryBlocks, 48000, 4800);
  const std::vector<float> noise = speechtest::WhiteNoise(0.1, 4800, 2);
  vantrel::test::ScopedAllocationCount count;
  for (int i = 0; i < 30; ++i)
    gate.AddBlock(0.1, 0.1, noise.data());
  gate.ResetMeasurement();
  EXPECT_EQ(count.Count(), 0);
}

/*
 * Tests the speech detector that runs inside one memory block supplied by the caller. A helper
 * sizes, allocates and initialises that block, and the tests then feed float samples through
 * Process and inspect the decision, features, score history and internal layout. SampleRing, the
 * input queue, is checked against a deque model. ClassifyFeatures is checked against hand-traced
 * stump scores. Whole-signal behaviour is checked with tones, noise and a spoken fixture.
 * RequiredBytes and Init take the same rate and call length, and Process takes the block pointer
 * rather than an object.
 */
#include "dsp/SpeechDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "tests/dsp/SpeechTestSignals.h"
#include "tests/support/AllocationCounter.h"

namespace
{
// The three rates the detector accepts; the unsupported-rate test expects every other rate to need
// zero bytes and to make Init return -1.
constexpr int kRates[] = {32000, 44100, 48000};

// A detector in a block from the system allocator, as the dialogue meter holds it.
struct Detector
{
  // Owns one detector block sized and initialised for this rate and call length, and keeps Init's
  // result for the tests to check.
  Detector(int rate, unsigned samplesPerCall)
  {
    bytes = SpeechDetector::RequiredBytes(rate, samplesPerCall);
    // At least one byte is requested, so a zero size from an unsupported rate still asks malloc
    // for a real allocation before memset and Init.
    memory.reset(static_cast<unsigned char*>(std::malloc(std::max<size_t>(bytes, 1))));
    // A non-zero fill pattern shows that Init sets every field it later relies on instead of
    // depending on zeroed memory.
    std::memset(memory.get(), 0xA5, bytes);  // uninitialised memory is fine
    initResult = SpeechDetector::Init(memory.get(), 0, rate, samplesPerCall);
  }
  // The detector header sits at the start of the block, so the block pointer is read as the
  // detector; its pointer fields lead to the parts laid out after it.
  SpeechDetector& operator*() { return *reinterpret_cast<SpeechDetector*>(memory.get()); }
  SpeechDetector* operator->() { return reinterpret_cast<SpeechDetector*>(memory.get()); }
  ESpeechDecision Process(const float* x, unsigned n) { return SpeechDetector::Process(memory.get(), x, n); }

  // Pairs the constructor's malloc with free, because unique_ptr's default deleter would use
  // delete.
  struct Free { void operator()(unsigned char* p) const { std::free(p); } };
  std::unique_ptr<unsigned char, Free> memory;
  size_t bytes = 0;
  // Overwritten in the constructor by Init's result, which is 0 on success and -1 for an
  // unsupported rate.
  int initResult = -2;
};

// Decisions for a signal fed in 100 ms calls.
std::vector<int> Decisions(int rate, const std::vector<float>& x)
{
  // One call per tenth of a second, for example 4800 samples at 48 kHz or 3200 at 32 kHz.
  const unsigned perCall = static_cast<unsigned>(rate / 10);
  Detector d(rate, perCall);
  std::vector<int> out;
  // Only whole calls are fed and any shorter tail is dropped, so 12 s at 32 kHz yields 120
  // decisions.
  for (size_t i = 0; i + perCall <= x.size(); i += perCall)
    out.push_back(d.Process(x.data() + i, perCall));
  return out;
}

// Expected score when every feature is 0; it is negative, so a lone silent score decides absent.
constexpr float kAllZeroScore = -0.878530f;
} // namespace

// The input queue copies in runs that stop at the end of its slots; writes and reads of every
// length up to the free or filled space, wrapping at every offset, keep the samples in order.
TEST(SampleRing, KeepsSamplesInOrderAcrossTheWrap)
{
  // The model never holds more than kCapacity - 1 samples, so at most 6 of the 7 slots are filled
  // at once.
  constexpr int32_t kCapacity = 7;
  float slots[kCapacity] = {};
  SampleRing ring;
  ring.mData = slots;
  ring.mCapacity = kCapacity;
  std::deque<float> model;
  float next = 1.0f;
  for (int32_t step = 0; step < 200; ++step)
  {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const int32_t space = kCapacity - 1 - static_cast<int32_t>(model.size());
    // Write length cycles through 0 .. space; for example, at step 5 with 3 held, space is 3 and 5
    // % 4 writes 1 sample.
    const int32_t writeCount = step % (space + 1);
    std::vector<float> in(static_cast<size_t>(writeCount));
    for (float& v : in)
    {
      v = next++;
      model.push_back(v);
    }
    ring.Write(in.data(), writeCount);
    ASSERT_EQ(ring.Filled(), static_cast<int32_t>(model.size()));
    // A different stride (step x 5) lets the read position drift against the write position; at
    // step 3 with 4 held it reads 15 % 5 = 0.
    const int32_t readCount = (step * 5) % (static_cast<int32_t>(model.size()) + 1);
    std::vector<float> out(static_cast<size_t>(readCount));
    ring.Read(out.data(), readCount);
    for (float v : out)
    {
      ASSERT_EQ(v, model.front());
      model.pop_front();
    }
    ASSERT_EQ(ring.Filled(), static_cast<int32_t>(model.size()));
    // Both positions must stay inside the slots after every wrap.
    ASSERT_GE(ring.mWritePos, 0);
    ASSERT_LT(ring.mWritePos, kCapacity);
    ASSERT_LT(ring.mReadPos, kCapacity);
  }
}

// Each part pointer must lie inside the block on a max_align_t boundary, strictly after the one
// before it and after the header, and the fresh state must be the start-up one.
TEST(SpeechDetector, LaysEveryPartOutAlignedInsideItsBlock)
{
  for (int rate : kRates)
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const unsigned perCall = static_cast<unsigned>(rate / 10);
    Detector d(rate, perCall);
    ASSERT_EQ(d.initResult, 0);
    const auto* begin = d.memory.get();
    const auto* end = begin + d.bytes;
    // Listed in layout order, with the ring's slot array as the last part.
    const void* parts[] = {d->mSlopeHistory, d->mScores, d->mEnergyRhythmHistory, d->mDipHistory,
                           d->mVarianceHistory, d->mFluxHistory, d->mZcMedianHistory, d->mZcSkewHistory,
                           d->mResampler, d->mScaledInput, d->mBlock, d->mResampled, d->mSampleRing,
                           d->mSampleRing->mData};
    const unsigned char* previous = begin;
    for (const void* part : parts)
    {
      const auto* p = static_cast<const unsigned char*>(part);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
      EXPECT_GT(p, previous);  // in layout order, after the header
      EXPECT_LT(p, end);
      previous = p;
    }
    // The ring's slots end inside the block.
    EXPECT_LE(reinterpret_cast<const unsigned char*>(d->mSampleRing->mData + d->mSampleRing->mCapacity), end);
    unsigned inputPerBlock = 0;
    PolyphaseResampler::QuerySize(rate, inputPerBlock);
    // The ring is sized to twice the larger of the resampler's input per block and the call
    // length.
    EXPECT_EQ(d->mSampleRing->mCapacity, static_cast<int32_t>(2 * std::max(inputPerBlock, perCall)));
    // A fresh detector starts with its block counter at -24 and no decision.
    EXPECT_EQ(d->mBlockCount, -24);
    EXPECT_EQ(d->mDecision, kSpeechUndecided);
  }
}

TEST(SpeechDetector, UnsupportedRatesNeedNoMemoryAndRefuseToInitialise)
{
  for (int rate : {0, 8000, 22050, 88200, 96000, 192000})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    EXPECT_EQ(SpeechDetector::RequiredBytes(rate, 4800), 0u);
    // The buffer is only header-sized, so for these rates Init must return -1 and write nothing
    // beyond it.
    alignas(std::max_align_t) unsigned char header[sizeof(SpeechDetector)];
    EXPECT_EQ(SpeechDetector::Init(header, 0, rate, 4800), -1);
  }
}

TEST(SpeechDetector, FirstDecisionComesOnThe21stCallOf100Ms)
{
  for (int rate : kRates)
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const unsigned perCall = static_cast<unsigned>(rate / 10);
    Detector d(rate, perCall);
    const std::vector<float> zeros(perCall, 0.0f);
    // Calls 1 to 20, that is 2.0 s, stay undecided; the 21st call gives the first decision.
    for (int call = 1; call <= 20; ++call)
      ASSERT_EQ(d.Process(zeros.data(), perCall), kSpeechUndecided) << "call " << call;
    EXPECT_EQ(d.Process(zeros.data(), perCall), kSpeechAbsent);
    // Digital silence: every feature is 0, the score that of an all-zero vector.
    for (float f : d->mFeatures)
      EXPECT_EQ(f, 0.0f);
    // The first score goes into slot 0 and the score position advances to 1.
    EXPECT_FLOAT_EQ(d->mScores->mScores[0], kAllZeroScore);
    EXPECT_EQ(d->mScores->mScorePos, 1);
  }
}

// After 25 calls of noise, a zero-length call must return the last decision and leave every byte
// of the block unchanged.
TEST(SpeechDetector, ACallWithNoSamplesChangesNothing)
{
  Detector d(48000, 4800);
  const std::vector<float> noise = speechtest::WhiteNoise(0.1, 4800 * 25, 7);
  for (int call = 0; call < 25; ++call)
    d.Process(noise.data() + call * 4800, 4800);
  const std::vector<unsigned char> before(d.memory.get(), d.memory.get() + d.bytes);
  const ESpeechDecision last = static_cast<ESpeechDecision>(d->mDecision);
  EXPECT_EQ(d.Process(noise.data(), 0), last);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), d.memory.get()));
}

TEST(SpeechDetector, BlocksBelowOneStepOfThe16BitScaleAreSilence)
{
  // Noise peaking at 0.9 / 32768 of full scale is analysed as digital silence.
  const std::vector<float> faint = speechtest::WhiteNoise(0.9 / 32768.0, 4800 * 21, 3);
  Detector d(48000, 4800);
  ESpeechDecision decision = kSpeechUndecided;
  // Twenty-one calls, exactly enough for the first decision.
  for (int call = 0; call < 21; ++call)
    decision = d.Process(faint.data() + call * 4800, 4800);
  EXPECT_EQ(decision, kSpeechAbsent);
  for (float f : d->mFeatures)
    EXPECT_EQ(f, 0.0f);
}

// One call of 4 x 4410 samples must end in the same decision, block count, features and ring fill
// as four separate calls, even though the detector was sized for 4410 per call.
TEST(SpeechDetector, LargeCallsAreTakenInPiecesWithTheSameResult)
{
  const std::vector<float> noise = speechtest::WhiteNoise(0.2, 4410 * 40, 11);
  Detector small(44100, 4410), large(44100, 4410);
  for (int call = 0; call < 40; ++call)
    small.Process(noise.data() + call * 4410, 4410);
  // Ten calls of four tenths each cover the same 40 tenths.
  for (int call = 0; call < 40; call += 4)
    large.Process(noise.data() + call * 4410, 4 * 4410);
  EXPECT_EQ(large->mDecision, small->mDecision);
  EXPECT_EQ(large->mBlockCount, small->mBlockCount);
  for (int f = 0; f < kNumSpeechFeatures; ++f)
    EXPECT_EQ(large->mFeatures[f], small->mFeatures[f]) << "feature " << f;
  EXPECT_EQ(large->mSampleRing->Filled(), small->mSampleRing->Filled());
}

TEST(ClassifyFeatures, ScoresTheStumpTableAndDecidesFromFourScores)
{
  struct Case { const char* name; int feature; float value; float score; };
  // Each case sets one feature and leaves the others at zero, so its expected score differs from
  // kAllZeroScore only through the rows on that feature.
  const Case kCases[] = {
    {"all features zero", kFeatureSpectralFlux, 0.0f, kAllZeroScore},
    // Equal to row 1's threshold: counts as above, row 1 turns to speech (+2 x 1.123807).
    {"flux at row 1's threshold", kFeatureSpectralFlux, 5.694554f, kAllZeroScore + 2.0f * 1.123807f},
    // Equal to row 3's threshold (polarity -1): no longer below, row 3 turns against speech.
    {"median ratio at row 3's threshold", kFeatureZeroCrossingMedianRatio, 0.844887f, kAllZeroScore - 2.0f * 0.412701f},
    {"median ratio just below row 3's threshold", kFeatureZeroCrossingMedianRatio, 0.844886f, kAllZeroScore},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    float features[kNumSpeechFeatures] = {};
    features[c.feature] = c.value;
    // A fresh history for each case makes each decision a first one.
    ScoreHistory scores;
    const ESpeechDecision decision = ClassifyFeatures(features, scores);
    EXPECT_NEAR(scores.mScores[0], c.score, 2e-6f);
    // The first decision rests on one score and three zeros.
    EXPECT_EQ(decision, c.score < 0.0f ? kSpeechAbsent : kSpeechPresent);
  }

  // Later decisions sum the last four scores: one strong speech score outweighs
  // three silent ones (1.369084 - 3 x 0.878530 < 0 does not: it stays absent).
  float speechy[kNumSpeechFeatures] = {};
  speechy[kFeatureSpectralFlux] = 5.694554f;
  const float silent[kNumSpeechFeatures] = {};
  ScoreHistory scores;
  EXPECT_EQ(ClassifyFeatures(speechy, scores), kSpeechPresent);
  EXPECT_EQ(ClassifyFeatures(silent, scores), kSpeechPresent);  // 1.369 - 0.879 >= 0
  EXPECT_EQ(ClassifyFeatures(silent, scores), kSpeechAbsent);   // 1.369 - 1.757 < 0
  // Three scores have been written, so the position points at the fourth slot.
  EXPECT_EQ(scores.mScorePos, 3);
}

// Twelve seconds of each non-speech signal at each rate must never be classed present, and the
// last decision must be absent rather than undecided.
TEST(SpeechDetector, SilenceToneAndNoiseAreNotSpeech)
{
  for (int rate : kRates)
  {
    const size_t length = static_cast<size_t>(rate) * 12;
    struct Case { const char* name; std::vector<float> signal; };
    const Case kCases[] = {
      {"silence", std::vector<float>(length, 0.0f)},
      {"steady 440 Hz tone", speechtest::Tone(rate, 440.0, 0.3, length)},
      {"steady 3 kHz tone", speechtest::Tone(rate, 3000.0, 0.1, length)},
      {"white noise", speechtest::WhiteNoise(0.1, length, 5)},
    };
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(testing::Message() << c.name << " at " << rate << " Hz");
      const std::vector<int> decisions = Decisions(rate, c.signal);
      EXPECT_EQ(std::count(decisions.begin(), decisions.end(), kSpeechPresent), 0);
      EXPECT_EQ(decisions.back(), kSpeechAbsent);
    }
  }
}

TEST(SpeechDetector, ClassesSpokenDialogueAsSpeech)
{
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture was not generated (espeak-ng or libsndfile missing at configure time)";
  ASSERT_GT(speech.size(), static_cast<size_t>(speechtest::kFixtureRate) * 8);
  const std::vector<int> decisions = Decisions(speechtest::kFixtureRate, speech);
  // After the start-up (2.1 s) and two more decisions to outweigh the silent history.
  const long decided = static_cast<long>(decisions.size()) - 30;
  const long present = std::count(decisions.begin() + 30, decisions.end(), kSpeechPresent);
  // At least 90 % of the decisions after the first 30 must be present; for example, 100 decisions
  // leave 70 to judge and need 63.
  EXPECT_GE(present, decided * 9 / 10) << present << " of " << decided << " calls";
}

TEST(SpeechDetector, ProcessDoesNotAllocate)
{
  Detector d(44100, 4410);
  const std::vector<float> noise = speechtest::WhiteNoise(0.2, 4410 * 30, 9);
  // Counting starts after the constructor has allocated the block, so only Process is measured.
  vantrel::test::ScopedAllocationCount count;
  for (int call = 0; call < 30; ++call)
    d.Process(noise.data() + call * 4410, 4410);
  EXPECT_EQ(count.Count(), 0);
}

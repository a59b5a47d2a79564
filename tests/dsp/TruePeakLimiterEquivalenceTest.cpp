// The limiter against a straightforward model of the same computation: a 48-slot circular
// detector line indexed modulo its length, a gain computer that rescans its look-ahead span
// whenever the held peak leaves it, cross-fading delays that work out their taps every call
// for each channel, and the final division for every reduction. The tuned limiter must give
// the same doubles on every call (outputs, gains, reductions, meters, envelopes, clip flags),
// whatever the rate, signal, block of events or channel link.
#include "dsp/TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/Levels.h"
#include "tests/support/LaneBuilds.h"

namespace
{
constexpr int kSpan = 122;
constexpr int kLineLength = 48;

// Detector: every input times F written F times into a circular line; phase i sums every
// F-th slot back from where the input was first written, newest first.
struct ModelDetector
{
  void Init(const TruePeakDetector& tuned)
  {
    factor = tuned.mFactor;
    coef = tuned.mCoef;
    norm = tuned.mNorm;
    Reset();
  }
  void Reset()
  {
    std::fill(std::begin(line), std::end(line), 0.0);
    pos = 0;
    peak = max1 = 0.0;
  }
  void Process(double x)
  {
    double v = 0.0;
    if (factor > 1)
    {
      const int first = pos;
      for (int i = 0; i < factor; ++i)
      {
        line[pos] = factor * x;
        double y = 0.0;
        for (int m = 0; kLineLength - 1 - i - factor * m >= 0; ++m)
          y += line[((first - factor * m) % kLineLength + kLineLength) % kLineLength] *
               coef[kLineLength - 1 - i - factor * m];
        pos = (pos + 1) % kLineLength;
        v = std::max(v, std::fabs(y));
      }
    }
    peak = std::max(v, std::fabs(x)) * norm;
    max1 = std::max(max1, peak);
  }
  int factor = 1;
  const double* coef = nullptr;
  double norm = 1.0;
  double line[kLineLength] = {};
  int pos = 0;
  double peak = 0.0;
  double max1 = 0.0;
};

// Gain computer with drive 0 dB, output level = ceiling, fixed release; the held peak is
// found again by a scan of the whole span whenever it has left it.
struct ModelStage
{
  void Init(double rate) { fs = rate; }
  void SetParams(double ceilingDb, double releaseMs)
  {
    ceiling = DbToGain(ceilingDb);
    outGain = ceiling;
    release = std::pow(2.0, -1.0 / (std::max(releaseMs, 0.001) * fs / 1000.0));
  }
  void Reset()
  {
    std::fill(std::begin(peaks), std::end(peaks), 0.0);
    std::fill(std::begin(box1), std::end(box1), 0.0);
    std::fill(std::begin(box2), std::end(box2), 0.0);
    hold = writePos = boxPos = 0;
    reduction = held = sum = 0.0;
    gain = 1.0;
  }
  double Process(double x)
  {
    const double a = std::fabs(x);
    if (a >= held)
    {
      held = a;
      hold = kSpan;
    }
    else if (hold > 0)
    {
      --hold;
    }
    else
    {
      int r = 0;
      double largest = 0.0;
      for (int i = 0; i < kSpan; ++i)
        if (std::fabs(peaks[i]) > largest)
        {
          largest = std::fabs(peaks[i]);
          r = i;
        }
      held = largest;
      hold = r >= writePos ? r - writePos : kSpan - writePos + r;
      if (a > held)
      {
        held = a;
        hold = kSpan;
      }
    }
    peaks[writePos] = x;
    writePos = (writePos + 1) % kSpan;
    reduction *= release;
    const double level = 1.0 * held;
    if (level > ceiling && (level - ceiling) / level > reduction)
      reduction = (level - ceiling) / level;
    sum = reduction + sum - box2[boxPos];
    box2[boxPos] = box1[boxPos];
    box1[boxPos] = reduction;
    const double s = (1.0 / kSpan) * sum;
    gain = outGain * 1.0 * (1.0 - s) / ceiling;
    gainReduction = std::min(1.0 - s, 1.0);
    boxPos = (boxPos + 1) % (kSpan / 2);
    return gain;
  }
  double fs = 0.0;
  double ceiling = 1.0;
  double outGain = 1.0;
  double release = 1.0;
  double peaks[kSpan] = {};
  double box1[kSpan / 2] = {};
  double box2[kSpan / 2] = {};
  int hold = 0;
  int writePos = 0;
  int boxPos = 0;
  double reduction = 0.0;
  double held = 0.0;
  double sum = 0.0;
  double gain = 1.0;
  double gainReduction = 1.0;
};

// Cross-fading delay, every step worked out on every call.
struct ModelDelay
{
  void Init(int length, int fade)
  {
    ring.assign(static_cast<size_t>(length), 0.0);
    fadeLength = fade;
    smoothCoef = std::exp(-2.0 * std::numbers::pi / fade);
    smoothGain = 1.0 - smoothCoef;
  }
  void Clear()
  {
    std::fill(ring.begin(), ring.end(), 0.0);
    tapValue = 0.0;
  }
  // An empty delay starts at its target: smoothing and both taps there.
  void StartAtTarget()
  {
    smoothed = target;
    tapA = tapB = std::max(target, 1);
  }
  double Process(double x)
  {
    const int length = static_cast<int>(ring.size());
    smoothed = target * smoothGain + smoothCoef * smoothed;
    int d = static_cast<int>(smoothed);
    if (std::abs(d - target) <= 1)
      d = target;
    if (d == 0)
      d = 1;
    if (periodCount == 0)
    {
      activeTap = 1 - activeTap;
      period = d;
      const int fade = std::max(std::min(fadeLength, d), 1);
      (activeTap == 0 ? tapA : tapB) = d;
      stepA = activeTap == 0 ? 1.0 / fade : -(1.0 / fade);
      stepB = -stepA;
    }
    periodCount = (periodCount + 1) % period;
    double values[2] = {};
    const int taps[2] = {tapA, tapB};
    for (int t = 0; t < 2; ++t)
    {
      if (taps[t] >= 0 && taps[t] <= length)
        tapValue = ring[static_cast<size_t>((writePos - taps[t] + length) % length)];
      values[t] = tapValue;
    }
    const double out = values[0] * gainA + values[1] * gainB;
    gainA = std::clamp(gainA + stepA, 0.0, 1.0);
    gainB = std::clamp(gainB + stepB, 0.0, 1.0);
    ring[static_cast<size_t>(writePos)] = x;
    writePos = (writePos + 1) % length;
    return out;
  }
  std::vector<double> ring;
  int fadeLength = 1;
  double smoothCoef = 0.0;
  double smoothGain = 1.0;
  double smoothed = 0.0;
  int target = 0;
  int activeTap = 1;
  int period = 0;
  int periodCount = 0;
  int tapA = 0;
  int tapB = 0;
  double stepA = 0.0;
  double stepB = 0.0;
  double gainA = 0.0;
  double gainB = 1.0;
  int writePos = 0;
  double tapValue = 0.0;
};

// The stereo limiter as the plug-in sets it (drive 0 dB, output = ceiling, no releases),
// with its meters and envelopes (the tuned limiter's own ballistics types, which this work
// does not touch).
struct ModelLimiter
{
  void Init(double rate, const TruePeakLimiter& tuned)
  {
    for (int ch = 0; ch < 4; ++ch)
      detectors[ch].Init(tuned.mDetectors[ch]);
    const int fade = static_cast<int>(0.2 * rate);
    // The detector's lag: 5 samples at 4x and 1x, 12 at 2x.
    detectorLag = tuned.mDetectors[0].mFactor == 2 ? 12 : 5;
    for (int ch = 0; ch < 2; ++ch)
    {
      stages[ch].Init(rate);
      stages[ch].Reset();
      lookAhead[ch].Init(kSpan, fade);
      detectorDelay[ch].Init(std::max(6, detectorLag + 1), fade);
      postClamp[ch].Init(kSpan, fade);
    }
    for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    {
      const bool gainSlot = slot == kLimiterMeterGainL || slot == kLimiterMeterGainR;
      meters[slot].Init(0.3, 0.3, gainSlot ? kBallisticsGain : kBallisticsLevel, rate);
      envelopes[slot].Setup(0.0, 0.3, 3.0, gainSlot ? 1 : 0, rate);
    }
    clipPeriod = static_cast<int>(0.5 * rate);
    values.assign(static_cast<size_t>(kSpan + detectorLag), 0.0);
  }
  void SetCeiling(double ceilingDb)
  {
    for (ModelStage& stage : stages)
      stage.SetParams(ceilingDb, 0.0);
    clip = DbToGain(ceilingDb + 0.01);
    for (int ch = 0; ch < 2; ++ch)
    {
      lookAhead[ch].target = 121;
      detectorDelay[ch].target = detectorLag;
      postClamp[ch].target = 1;
    }
    if (fresh) // the first setting after Init starts the empty delays at their targets
    {
      StartDelaysAtTargets();
      fresh = false;
    }
  }
  void StartDelaysAtTargets()
  {
    for (int ch = 0; ch < 2; ++ch)
    {
      lookAhead[ch].StartAtTarget();
      detectorDelay[ch].StartAtTarget();
      postClamp[ch].StartAtTarget();
    }
  }
  void ResetMeters()
  {
    for (ModelDetector& d : detectors)
    {
      d.peak = 0.0;
      d.max1 = 0.0;
    }
    for (PeakBallistics& m : meters)
      m.Reset();
    for (HoldEnvelope& e : envelopes)
      e.Reset();
    // The output meters skip what entered before: the latency and the detector's history.
    const int history = detectors[2].factor > 1 ? kLineLength / detectors[2].factor : 1;
    outputMeterWait = kSpan + detectorLag + history - 1;
  }
  void Reset()
  {
    for (ModelStage& stage : stages)
      stage.Reset();
    followers[0] = followers[1] = 0.0;
    for (ModelDetector& d : detectors)
      d.Reset();
    ResetMeters();
  }
  void ClearState()
  {
    for (int ch = 0; ch < 2; ++ch)
    {
      lookAhead[ch].Clear();
      detectorDelay[ch].Clear();
      postClamp[ch].Clear();
    }
    StartDelaysAtTargets();
    std::fill(values.begin(), values.end(), 0.0);
    clipCount = clipL = clipR = 0;
    Reset();
    outputMeterWait = 0;
  }
  double ClampOf(double y) const { return std::isnan(y) ? 0.0 : std::clamp(y, -clip, clip); }
  void Process(double left, double right, double meterValue, double link)
  {
    delayedValue = values[static_cast<size_t>(valuePos)];
    values[static_cast<size_t>(valuePos)] = meterValue;
    valuePos = (valuePos + 1) % static_cast<int>(values.size());
    if (++clipCount >= clipPeriod)
      clipCount = clipL = clipR = 0;
    detectors[0].Process(left);
    detectors[1].Process(right);
    const double p[2] = {detectors[0].peak, detectors[1].peak};
    for (int ch = 0; ch < 2; ++ch)
      followers[ch] = p[ch] >= followers[ch] ? (followers[ch] - p[ch]) * 0.0 + p[ch] : p[ch];
    const bool linked = link == 1.0;
    if (linked)
    {
      stages[0].Process(std::max(followers[0], followers[1]));
    }
    else
    {
      stages[0].Process(followers[0]);
      stages[1].Process(followers[1]);
    }
    const double dL = detectorDelay[0].Process(lookAhead[0].Process(left));
    const double dR = detectorDelay[1].Process(lookAhead[1].Process(right));
    double g[2] = {stages[0].gain, stages[0].gain};
    double r[2] = {stages[0].gainReduction, stages[0].gainReduction};
    if (!linked)
    {
      const double gm = std::min(stages[0].gain, stages[1].gain);
      const double rm = std::min(stages[0].gainReduction, stages[1].gainReduction);
      for (int ch = 0; ch < 2; ++ch)
      {
        g[ch] = stages[ch].gain * (1.0 - link) + gm * link;
        r[ch] = stages[ch].gainReduction * (1.0 - link) + rm * link;
      }
    }
    gains[0] = g[0];
    gains[1] = g[1];
    const double y[2] = {dL * g[0], dR * g[1]};
    double c[2] = {};
    for (int ch = 0; ch < 2; ++ch)
    {
      if (std::fabs(y[ch]) > clip)
        (ch == 0 ? clipL : clipR) = 1;
      c[ch] = ClampOf(y[ch]);
      if (std::fabs(y[ch]) > 0.0)
        r[ch] = r[ch] / (y[ch] / c[ch]);
      reductions[ch] = r[ch];
    }
    out[0] = postClamp[0].Process(c[0]);
    out[1] = postClamp[1].Process(c[1]);
    detectors[2].Process(out[0]);
    detectors[3].Process(out[1]);
    const bool waiting = outputMeterWait > 0;
    if (waiting)
      --outputMeterWait;
    const double v[kLimiterNumMeters] = {p[0], p[1], r[0], r[1], waiting ? 0.0 : detectors[2].peak,
                                         waiting ? 0.0 : detectors[3].peak};
    for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    {
      meters[slot].Process(v[slot]);
      envelopes[slot].Process(v[slot]);
    }
  }

  ModelDetector detectors[4];
  ModelStage stages[2];
  ModelDelay lookAhead[2];
  ModelDelay detectorDelay[2];
  ModelDelay postClamp[2];
  PeakBallistics meters[kLimiterNumMeters];
  HoldEnvelope envelopes[kLimiterNumMeters];
  double followers[2] = {};
  double clip = 1.0;
  int clipPeriod = 1;
  int clipCount = 0;
  int clipL = 0;
  int clipR = 0;
  std::vector<double> values;
  int valuePos = 0;
  double delayedValue = 0.0;
  double gains[2] = {1.0, 1.0};
  double reductions[2] = {1.0, 1.0};
  double out[2] = {};
  bool fresh = true;
  int detectorLag = 5;
  int outputMeterWait = 0;
};

// Test material, per stereo frame. Noise whose level wanders from far below to 12 dB over the
// ceiling, or a programme of tones, noise bursts, decays, silence and hard steps.
struct Material
{
  enum Kind { kWanderingNoise, kProgramme };
  Material(Kind kind, double rate, uint32_t seed) : mKind(kind), mRate(rate), mRng(seed) {}
  void Next(double& left, double& right)
  {
    const double t = mFrame++ / mRate;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    if (mKind == kWanderingNoise)
    {
      const double levelDb = -30.0 + 20.0 * (1.0 + std::sin(2.0 * std::numbers::pi * 0.7 * t));
      const double a = DbToGain(levelDb);
      left = a * unit(mRng);
      right = a * unit(mRng);
      return;
    }
    const int part = static_cast<int>(t * 4.0) % 6; // quarter-second parts
    const double phase = 2.0 * std::numbers::pi * t;
    switch (part)
    {
      case 0: // low and mid tones well over the ceiling
        left = 0.9 * std::sin(60.0 * phase) + 0.5 * std::sin(1000.0 * phase);
        right = 0.9 * std::sin(60.0 * phase + 0.4) + 0.5 * std::sin(1500.0 * phase);
        break;
      case 1: // a decaying noise burst (long falls of the held peak)
        left = 1.8 * std::exp(-12.0 * std::fmod(t, 0.25)) * unit(mRng);
        right = 0.5 * left + 0.3 * unit(mRng) * std::exp(-12.0 * std::fmod(t, 0.25));
        break;
      case 2: // silence, then exact ties of a square wave
        left = t - std::floor(t * 4.0) / 4.0 < 0.1 ? 0.0 : (std::sin(440.0 * phase) >= 0.0 ? 1.5 : -1.5);
        right = -left;
        break;
      case 3: // high tones near the inter-sample worst case
        left = 1.2 * std::sin(mRate / 4.0 * phase + std::numbers::pi / 4.0);
        right = 1.2 * std::sin(19000.0 * phase);
        break;
      case 4: // quiet programme below the ceiling
        left = 0.2 * std::sin(220.0 * phase) + 0.05 * unit(mRng);
        right = 0.2 * std::sin(330.0 * phase) + 0.05 * unit(mRng);
        break;
      default: // single full-scale clicks in quiet noise
        left = (mFrame % 997 == 0) ? 1.0 : 0.01 * unit(mRng);
        right = (mFrame % 1499 == 0) ? -1.0 : 0.01 * unit(mRng);
        break;
    }
  }
  Kind mKind;
  double mRate;
  std::mt19937 mRng;
  int64_t mFrame = 0;
};

// Whether every value below is equal (a quick pass; ExpectSame names the first that is not).
bool Same(const TruePeakLimiter& tuned, const ModelLimiter& model)
{
  bool same = tuned.mOutL == model.out[0] && tuned.mOutR == model.out[1] &&
              tuned.mGains[0] == model.gains[0] && tuned.mGains[1] == model.gains[1] &&
              tuned.mGainReductionL == model.reductions[0] &&
              tuned.mGainReductionR == model.reductions[1] &&
              tuned.mStages[0].mHeldPeak == model.stages[0].held &&
              tuned.mStages[0].mGain == model.stages[0].gain && tuned.mClipL == model.clipL &&
              tuned.mClipR == model.clipR && tuned.mDelayedValue == model.delayedValue;
  for (int ch = 0; ch < 4; ++ch)
    same = same && tuned.mDetectors[ch].mPeak == model.detectors[ch].peak &&
           tuned.mDetectors[ch].mMax1 == model.detectors[ch].max1;
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    same = same && tuned.mMeters[slot].mHold == model.meters[slot].mHold &&
           tuned.mMeters[slot].mFollower1 == model.meters[slot].mFollower1 &&
           tuned.mEnvelopes[slot].mEnvelope == model.envelopes[slot].mEnvelope;
  return same;
}

// Every value the tuned limiter exposes equals the model's, bit for bit.
void ExpectSame(const TruePeakLimiter& tuned, const ModelLimiter& model, int64_t n)
{
  SCOPED_TRACE(testing::Message() << "call " << n);
  ASSERT_EQ(tuned.mOutL, model.out[0]);
  ASSERT_EQ(tuned.mOutR, model.out[1]);
  ASSERT_EQ(tuned.mGains[0], model.gains[0]);
  ASSERT_EQ(tuned.mGains[1], model.gains[1]);
  ASSERT_EQ(tuned.mGainReductionL, model.reductions[0]);
  ASSERT_EQ(tuned.mGainReductionR, model.reductions[1]);
  ASSERT_EQ(tuned.mStages[0].mHeldPeak, model.stages[0].held);
  ASSERT_EQ(tuned.mStages[0].mGain, model.stages[0].gain);
  ASSERT_EQ(tuned.mClipL, model.clipL);
  ASSERT_EQ(tuned.mClipR, model.clipR);
  ASSERT_EQ(tuned.mDelayedValue, model.delayedValue);
  for (int ch = 0; ch < 4; ++ch)
  {
    ASSERT_EQ(tuned.mDetectors[ch].mPeak, model.detectors[ch].peak) << "detector " << ch;
    ASSERT_EQ(tuned.mDetectors[ch].mMax1, model.detectors[ch].max1) << "detector " << ch;
  }
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
  {
    ASSERT_EQ(tuned.mMeters[slot].mHold, model.meters[slot].mHold) << "meter " << slot;
    ASSERT_EQ(tuned.mMeters[slot].mFollower1, model.meters[slot].mFollower1) << "meter " << slot;
    ASSERT_EQ(tuned.mEnvelopes[slot].mEnvelope, model.envelopes[slot].mEnvelope)
        << "envelope " << slot;
  }
}
} // namespace

// Two seconds per case, so that the delays' smoothing reaches its fixed point (after about a
// second) and events land before and after it.
TEST(TruePeakLimiterEquivalence, MatchesTheStraightforwardModelBitForBit)
{
  struct Case
  {
    const char* name;
    Material::Kind kind;
    double link;
  };
  const Case kCases[] = {
    {"wandering noise, linked", Material::kWanderingNoise, 1.0},
    {"programme, linked", Material::kProgramme, 1.0},
    {"programme, unlinked", Material::kProgramme, 0.0},
    {"wandering noise, half linked", Material::kWanderingNoise, 0.5},
  };
  constexpr double kSeconds = 2.0;
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    for (const Case& c : kCases)
    {
      if (c.link != 1.0 && rate != 48000.0 && rate != 96000.0)
        continue; // the unlinked paths once per detector factor
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.name);
      TruePeakLimiter tuned;
      tuned.Init(rate);
      tuned.SetParams(0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
      ModelLimiter model;
      model.Init(rate, tuned);
      model.SetCeiling(-1.0);
      Material material(c.kind, rate, 23);
      const int64_t frames = static_cast<int64_t>(kSeconds * rate);
      for (int64_t n = 0; n < frames; ++n)
      {
        // Events of the plug-in's handler: a new ceiling (with its reset), a meter reset, and
        // switching the limiter back on.
        if (n == frames / 5 || n == 3 * frames / 5)
        {
          const double ceiling = n == frames / 5 ? -3.0 : -0.5;
          tuned.SetParams(0.0, ceiling, ceiling, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
          tuned.Reset();
          model.SetCeiling(ceiling);
          model.Reset();
        }
        if (n == 2 * frames / 5)
        {
          tuned.ResetMeters();
          model.ResetMeters();
        }
        if (n == 4 * frames / 5)
        {
          tuned.ClearState();
          model.ClearState();
        }
        double left = 0.0;
        double right = 0.0;
        material.Next(left, right);
        const double meterValue = static_cast<double>(n);
        tuned.Process(left, right, meterValue, 0, c.link);
        model.Process(left, right, meterValue, c.link);
        if (!Same(tuned, model))
        {
          ExpectSame(tuned, model, n);
          return;
        }
      }
    }
}

// A delay of a pair changed by hand (here its target) leaves the pair: both then run on their
// own and still give what two separate delays give.
TEST(TruePeakLimiterEquivalence, DelaysChangedByHandRunOnTheirOwn)
{
  const double rate = 48000.0;
  TruePeakLimiter tuned;
  tuned.Init(rate);
  tuned.SetParams(0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  ModelLimiter model;
  model.Init(rate, tuned);
  model.SetCeiling(-1.0);
  Material material(Material::kProgramme, rate, 5);
  for (int64_t n = 0; n < static_cast<int64_t>(1.5 * rate); ++n)
  {
    if (n == 30000)
    {
      tuned.mStages[1].mDelayA.mTarget = 100;
      model.lookAhead[1].target = 100;
    }
    double left = 0.0;
    double right = 0.0;
    material.Next(left, right);
    tuned.Process(left, right, 0.0, 0, 1.0);
    model.Process(left, right, 0.0, 1.0);
    if (!Same(tuned, model))
    {
      ExpectSame(tuned, model, n);
      return;
    }
  }
  EXPECT_FALSE(tuned.mDelaysInStep);
}

// The block path against the model, sample by sample, over irregular block sizes from 1 to
// 8192 (chunk edges, odd lengths, one-sample blocks), with the handler's events landing
// between blocks. Linked, meter value 0, as the plug-in runs it.
void CheckBlockPathMatchesTheModelAtAnyBlockSize()
{
  const int kBlockSizes[] = {1, 3, 4, 5, 255, 256, 257, 7, 8192, 1, 511, 2, 1000, 4099, 63, 64, 65};
  constexpr double kSeconds = 2.0;
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    for (Material::Kind kind : {Material::kProgramme, Material::kWanderingNoise})
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, material " << kind);
      TruePeakLimiter tuned;
      tuned.Init(rate);
      tuned.SetParams(0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
      ModelLimiter model;
      model.Init(rate, tuned);
      model.SetCeiling(-1.0);
      Material material(kind, rate, 41);
      const int64_t frames = static_cast<int64_t>(kSeconds * rate);
      std::vector<double> left(8192), right(8192), outL(8192), outR(8192);
      int event = 0;
      size_t block = 0;
      for (int64_t n = 0; n < frames;)
      {
        // The same events as above, taken at the first block boundary past their time.
        if (event < 4 && n >= (event + 1) * frames / 5)
        {
          if (event == 0 || event == 2)
          {
            const double ceiling = event == 0 ? -3.0 : -0.5;
            tuned.SetParams(0.0, ceiling, ceiling, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
            tuned.Reset();
            model.SetCeiling(ceiling);
            model.Reset();
          }
          else if (event == 1)
          {
            tuned.ResetMeters();
            model.ResetMeters();
          }
          else
          {
            tuned.ClearState();
            model.ClearState();
          }
          ++event;
        }
        const int size = static_cast<int>(
            std::min<int64_t>(kBlockSizes[block++ % std::size(kBlockSizes)], frames - n));
        for (int i = 0; i < size; ++i)
          material.Next(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
        // In place for every other block: the outputs may be the inputs.
        const bool inPlace = block % 2 == 0;
        double* outLeft = inPlace ? left.data() : outL.data();
        double* outRight = inPlace ? right.data() : outR.data();
        std::vector<double> inL(left.begin(), left.begin() + size);
        std::vector<double> inR(right.begin(), right.begin() + size);
        tuned.ProcessBlock(left.data(), right.data(), outLeft, outRight, size);
        for (int i = 0; i < size; ++i)
        {
          model.Process(inL[static_cast<size_t>(i)], inR[static_cast<size_t>(i)], 0.0, 1.0);
          if (outLeft[i] != model.out[0] || outRight[i] != model.out[1])
          {
            ASSERT_EQ(outLeft[i], model.out[0]) << "call " << n + i << ", block of " << size;
            ASSERT_EQ(outRight[i], model.out[1]) << "call " << n + i << ", block of " << size;
          }
        }
        n += size;
        if (!Same(tuned, model))
        {
          SCOPED_TRACE(testing::Message() << "block of " << size);
          ExpectSame(tuned, model, n - 1);
          return;
        }
      }
      EXPECT_EQ(event, 4);
    }
}

TEST(TruePeakLimiterEquivalence, BlockPathMatchesTheModelAtAnyBlockSize)
{
  vantrel::test::InEveryLaneBuild(CheckBlockPathMatchesTheModelAtAnyBlockSize);
}

// Inputs near the largest double (taken at the limiter's largest input level) and NaN inputs
// (whose peaks take the block path's general follower steps): block and per-sample calls still
// give the same bits.
void CheckBlockPathMatchesPerSampleCallsOnOverflowingInput()
{
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  for (double rate : {48000.0, 96000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakLimiter blocks, perSample;
    for (TruePeakLimiter* l : {&blocks, &perSample})
    {
      l->Init(rate);
      l->SetParams(0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    Material material(Material::kProgramme, rate, 9);
    constexpr int kBlock = 300;
    std::vector<double> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
    for (int block = 0; block < 40; ++block)
    {
      // Quiet, then a stretch near the largest double, quiet again, a stretch with NaN samples
      // on the left, and quiet to the end.
      const double scale = block >= 10 && block < 14 ? 1e308 : 0.5;
      for (int i = 0; i < kBlock; ++i)
      {
        material.Next(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
        left[static_cast<size_t>(i)] *= scale;
        right[static_cast<size_t>(i)] *= scale;
        if (block >= 20 && block < 22 && i % 7 == 0)
          left[static_cast<size_t>(i)] = std::numeric_limits<double>::quiet_NaN();
      }
      blocks.ProcessBlock(left.data(), right.data(), outL.data(), outR.data(), kBlock);
      for (int i = 0; i < kBlock; ++i)
      {
        const size_t k = static_cast<size_t>(i);
        perSample.Process(left[k], right[k], 0.0, 0, 1.0);
        ASSERT_EQ(bits(outL[k]), bits(perSample.mOutL)) << "block " << block << ", sample " << i;
        ASSERT_EQ(bits(outR[k]), bits(perSample.mOutR)) << "block " << block << ", sample " << i;
      }
      ASSERT_EQ(bits(blocks.mPeakFollowers[0]), bits(perSample.mPeakFollowers[0]))
          << "block " << block;
      ASSERT_EQ(bits(blocks.mStages[0].mGain), bits(perSample.mStages[0].mGain))
          << "block " << block;
      for (int slot = 0; slot < kLimiterNumMeters; ++slot)
      {
        ASSERT_EQ(bits(blocks.mMeters[slot].mHold), bits(perSample.mMeters[slot].mHold))
            << "slot " << slot;
        const HoldEnvelope& envelope = blocks.mEnvelopes[slot];
        ASSERT_EQ(bits(envelope.mEnvelope), bits(perSample.mEnvelopes[slot].mEnvelope))
            << "slot " << slot;
      }
    }
  }
}

TEST(TruePeakLimiterEquivalence, BlockPathMatchesPerSampleCallsOnOverflowingInput)
{
  vantrel::test::InEveryLaneBuild(CheckBlockPathMatchesPerSampleCallsOnOverflowingInput);
}

// The block path against per-sample calls of a twin, every exposed value compared as bits
// (signed zeros included): outputs, followers, the stage, detectors, and every field of the
// six meters and envelopes. The material mixes programme, signed silence (where a follower
// or a hold could come out as -0 instead of +0) and stretches of exact zeros.
// Every meter and envelope field of two limiters holds the same bits.
void ExpectSameMetersAndEnvelopes(const TruePeakLimiter& blocks, const TruePeakLimiter& perSample)
{
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
  {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    const PeakBallistics& m = blocks.mMeters[slot];
    const PeakBallistics& pm = perSample.mMeters[slot];
    ASSERT_EQ(bits(m.mHold), bits(pm.mHold));
    ASSERT_EQ(bits(m.mHold2), bits(pm.mHold2));
    ASSERT_EQ(bits(m.mFollower1), bits(pm.mFollower1));
    ASSERT_EQ(bits(m.mFollower2), bits(pm.mFollower2));
    const HoldEnvelope& e = blocks.mEnvelopes[slot];
    const HoldEnvelope& pe = perSample.mEnvelopes[slot];
    ASSERT_EQ(bits(e.mEnvelope), bits(pe.mEnvelope));
    ASSERT_EQ(bits(e.mMax), bits(pe.mMax));
    ASSERT_EQ(e.mState, pe.mState);
    ASSERT_EQ(e.mHoldCount, pe.mHoldCount);
  }
}

void CheckBlockPathLeavesTheSameBitsAsPerSampleCalls()
{
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  const int kBlockSizes[] = {1, 8, 9, 255, 256, 257, 17, 1000, 3};
  for (double rate : {44100.0, 96000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakLimiter blocks, perSample;
    for (TruePeakLimiter* l : {&blocks, &perSample})
    {
      l->Init(rate);
      l->SetParams(0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    Material material(Material::kProgramme, rate, 3);
    std::vector<double> left(1000), right(1000), outL(1000), outR(1000);
    int64_t n = 0;
    for (int round = 0; round < 40; ++round)
    {
      const int size = kBlockSizes[round % std::size(kBlockSizes)];
      for (int i = 0; i < size; ++i, ++n)
      {
        double& l = left[static_cast<size_t>(i)];
        double& r = right[static_cast<size_t>(i)];
        material.Next(l, r);
        if ((n / 700) % 3 == 1) // signed silence: -0 and +0 in a fixed pattern
        {
          l = n % 3 == 0 ? -0.0 : 0.0;
          r = n % 5 == 0 ? 0.0 : -0.0;
        }
      }
      if (round == 20)
        for (TruePeakLimiter* l : {&blocks, &perSample})
          l->ResetMeters();
      blocks.ProcessBlock(left.data(), right.data(), outL.data(), outR.data(), size);
      for (int i = 0; i < size; ++i)
      {
        const size_t k = static_cast<size_t>(i);
        perSample.Process(left[k], right[k], 0.0, 0, 1.0);
        ASSERT_EQ(bits(outL[k]), bits(perSample.mOutL)) << "round " << round << ", sample " << i;
        ASSERT_EQ(bits(outR[k]), bits(perSample.mOutR)) << "round " << round << ", sample " << i;
      }
      SCOPED_TRACE(testing::Message() << "round " << round << ", block of " << size);
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ(bits(blocks.mPeakFollowers[ch]), bits(perSample.mPeakFollowers[ch]));
      ASSERT_EQ(bits(blocks.mLinkedPeak), bits(perSample.mLinkedPeak));
      ASSERT_EQ(bits(blocks.mGainReductionL), bits(perSample.mGainReductionL));
      ASSERT_EQ(bits(blocks.mGainReductionR), bits(perSample.mGainReductionR));
      ASSERT_EQ(bits(blocks.mStages[0].mGain), bits(perSample.mStages[0].mGain));
      ASSERT_EQ(bits(blocks.mStages[0].mHeldPeak), bits(perSample.mStages[0].mHeldPeak));
      ASSERT_EQ(bits(blocks.mStages[0].mReduction), bits(perSample.mStages[0].mReduction));
      for (int ch = 0; ch < 4; ++ch)
      {
        ASSERT_EQ(bits(blocks.mDetectors[ch].mPeak), bits(perSample.mDetectors[ch].mPeak));
        ASSERT_EQ(bits(blocks.mDetectors[ch].mMax1), bits(perSample.mDetectors[ch].mMax1));
        ASSERT_EQ(bits(blocks.mDetectors[ch].mMax2), bits(perSample.mDetectors[ch].mMax2));
      }
      ASSERT_NO_FATAL_FAILURE(ExpectSameMetersAndEnvelopes(blocks, perSample));
    }
  }
}

TEST(TruePeakLimiterEquivalence, BlockPathLeavesTheSameBitsAsPerSampleCalls)
{
  vantrel::test::InEveryLaneBuild(CheckBlockPathLeavesTheSameBitsAsPerSampleCalls);
}

// Loud passages of a second between quieter stretches of four: every envelope holds its peak
// for three seconds, releases, and is caught by the next rise in mid-release, with the hold
// running out at every place in a block, and the clamp catches overshoots now and then. Block
// and per-sample calls give the same bits in every meter and envelope field, reduction and
// clip flag, block after block.
void CheckBlockPathFollowsEnvelopesThroughHoldAndRelease()
{
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  const int kBlockSizes[] = {1000, 257, 3, 4096, 256, 700, 1};
  constexpr double kRate = 48000.0;
  TruePeakLimiter blocks, perSample;
  for (TruePeakLimiter* l : {&blocks, &perSample})
  {
    l->Init(kRate);
    l->SetParams(0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  }
  Material material(Material::kProgramme, kRate, 11);
  std::vector<double> left(4096), right(4096), outL(4096), outR(4096);
  bool released[kLimiterNumMeters] = {};
  bool clipped = false;
  int64_t n = 0;
  for (int round = 0; n < static_cast<int64_t>(11.0 * kRate); ++round)
  {
    const int size = kBlockSizes[round % std::size(kBlockSizes)];
    for (int i = 0; i < size; ++i, ++n)
    {
      const double scale = std::fmod(static_cast<double>(n) / kRate, 5.0) < 1.0 ? 1.5 : 0.05;
      material.Next(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
      left[static_cast<size_t>(i)] *= scale;
      right[static_cast<size_t>(i)] *= scale;
    }
    blocks.ProcessBlock(left.data(), right.data(), outL.data(), outR.data(), size);
    for (int i = 0; i < size; ++i)
    {
      const size_t k = static_cast<size_t>(i);
      perSample.Process(left[k], right[k], 0.0, 0, 1.0);
      ASSERT_EQ(bits(outL[k]), bits(perSample.mOutL)) << "round " << round << ", sample " << i;
      ASSERT_EQ(bits(outR[k]), bits(perSample.mOutR)) << "round " << round << ", sample " << i;
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", block of " << size);
    ASSERT_EQ(blocks.mClipCount, perSample.mClipCount);
    ASSERT_EQ(blocks.mClipL, perSample.mClipL);
    ASSERT_EQ(blocks.mClipR, perSample.mClipR);
    ASSERT_EQ(bits(blocks.mGainReductionL), bits(perSample.mGainReductionL));
    ASSERT_EQ(bits(blocks.mGainReductionR), bits(perSample.mGainReductionR));
    clipped = clipped || blocks.mClipL != 0 || blocks.mClipR != 0;
    ASSERT_NO_FATAL_FAILURE(ExpectSameMetersAndEnvelopes(blocks, perSample));
    for (int slot = 0; slot < kLimiterNumMeters; ++slot)
      released[slot] = released[slot] || blocks.mEnvelopes[slot].mState == kEnvelopeRelease;
  }
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    EXPECT_TRUE(released[slot]) << "slot " << slot << " never released: the material misses the case";
  EXPECT_TRUE(clipped) << "nothing went beyond the clip level: the material misses the case";
}

TEST(TruePeakLimiterEquivalence, BlockPathFollowsEnvelopesThroughHoldAndRelease)
{
  vantrel::test::InEveryLaneBuild(CheckBlockPathFollowsEnvelopesThroughHoldAndRelease);
}

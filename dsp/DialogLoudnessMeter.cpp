/*
 * Runs the dialogue loudness meter. Init designs the K-weighting filters and sizes the windows,
 * gate and ranges for a rate; Reset and ResetMeasurement clear them. ProcessBlock repeats the
 * per-sample arithmetic of Process over a buffer. It keeps the left and right filters in two
 * vector lanes and writes their state back at the end, so calls to Process and ProcessBlock can be
 * mixed. The dialogue read-out is the gate's shared mean, turned into LUFS.
 */
#include "dsp/DialogLoudnessMeter.h"

#include <algorithm>

#include "dsp/BiquadLanes.h"
#include "dsp/LaneMath.h"
#include "dsp/Levels.h"

void DialogLoudnessMeter::Init(double sampleRate, double windowMs)
{
  for (Biquad& b : mShelf)
    b.Design(kKWeightingShelf, sampleRate);
  for (Biquad& b : mHighPass)
    b.Design(kKWeightingHighPass, sampleRate);
  for (TruePeakDetector& d : mDetectors)
    d.Init(sampleRate);
  mMomentary.Init(kMomentaryMs, kMomentaryOverlap, sampleRate);
  mSpeechBlock.Init(sampleRate);
  // Window lengths under 100 ms are raised to 100. The overlap then gives a 100 ms hop: with 3000
  // ms it is 1 - 100/3000, about 0.967, so a block every 100 ms.
  const double ms = std::max(windowMs, kBlockMs);
  mWindow.Init(ms, 1.0 - kBlockMs / ms, sampleRate);
  mShortTerm.Init(kShortTermMs, kShortTermOverlap, sampleRate);
  mIntegrator.Init(kHistoryBlocks);
  // Reads the speech block's capacity, which is why mSpeechBlock is initialised before the gate.
  mGate.Init(kHistoryBlocks, sampleRate, mSpeechBlock.mCapacity);
  mRange.Init(kHistoryBlocks, kAbsoluteGateLufs, kRangeRelGateLu, kRangeLowPercent, kRangeHighPercent);
  mDialogRange.Init(kHistoryBlocks, kAbsoluteGateLufs, kNoRelGateLu, kRangeLowPercent, kRangeHighPercent);
  for (PeakBallistics& b : mBallistics)
    b.Init(kBallisticsFastSeconds, kBallisticsSlowSeconds, kBallisticsLevel, sampleRate);
  for (HoldEnvelope& e : mEnvelopes)
    e.Setup(0.0, kEnvelopeReleaseSeconds, kEnvelopeHoldSeconds, 0, sampleRate);
  Reset();
}

void DialogLoudnessMeter::Reset()
{
  for (TruePeakDetector& d : mDetectors)
    d.Reset();
  for (PeakBallistics& b : mBallistics)
    b.Reset();
  for (HoldEnvelope& e : mEnvelopes)
    e.Reset();
  ResetMeasurement();
}

void DialogLoudnessMeter::ResetMeasurement()
{
  for (Biquad& b : mShelf)
    b.Reset();
  for (Biquad& b : mHighPass)
    b.Reset();
  mMomentary.Reset();
  mWindow.Reset();
  mShortTerm.Reset();
  mSpeechBlock.Reset();
  mIntegrator.Reset();
  mGate.ResetMeasurement();
  mRange.Reset();
  mDialogRange.Reset();
}

double DialogLoudnessMeter::GetDialogLoudness() const
{
  // A relaxed load: it reads this one value and orders nothing against the gate's other fields.
  return RoundToTenth(PowerToLufs(mGate.mMean.load(std::memory_order_relaxed)));
}

VANTREL_CLONE_FOR_AVX2 void DialogLoudnessMeter::ProcessBlock(const double* left,
                                                              const double* right, int frames)
{
  // An empty or negative count returns before any filter state is loaded or stored.
  if (frames <= 0)
    return;
  // The arithmetic of Process, frame by frame in order; lane 0 is left, lane 1 right.
  using Lanes = BiquadLanes<Double2>;
  auto load = [](const Biquad& l, const Biquad& r) {
    Lanes f;
    f.b0 = Double2{l.mB0, r.mB0};
    f.b1 = Double2{l.mB1, r.mB1};
    f.b2 = Double2{l.mB2, r.mB2};
    f.a1 = Double2{l.mA1, r.mA1};
    f.a2 = Double2{l.mA2, r.mA2};
    f.x1 = Double2{l.mX1, r.mX1};
    f.x2 = Double2{l.mX2, r.mX2};
    f.y1 = Double2{l.mY1, r.mY1};
    f.y2 = Double2{l.mY2, r.mY2};
    return f;
  };
  // Besides the history, this sets mX0, mY0 and mOut from the latest input and output, so a
  // following Process call finds the state Process itself would have left.
  auto store = [](const Lanes& f, Biquad& b, int lane) {
    b.mX1 = f.x1[lane];
    b.mX2 = f.x2[lane];
    b.mX0 = f.x1[lane];
    b.mY1 = f.y1[lane];
    b.mY2 = f.y2[lane];
    b.mY0 = f.y1[lane];
    b.mOut = f.y1[lane];
  };
  Lanes highPass = load(mHighPass[kLeftSlot], mHighPass[kRightSlot]);
  Lanes shelf = load(mShelf[kLeftSlot], mShelf[kRightSlot]);
  for (int i = 0; i < frames; ++i)
  {
    Double2 x = {left[i], right[i]};
    // High-pass first, then shelf, as in Process; x is filtered in place.
    highPass.Step(x);
    shelf.Step(x);
    const Double2 squares = x * x;
    const double p = squares[1] + squares[0];
    mMomentary.AddPower(p);
    mWindow.AddPower(p);
    // The speech block takes the unweighted mid signal, not the filtered x.
    mSpeechBlock.Add(static_cast<float>((left[i] + right[i]) * 0.5));
    if (mSpeechBlock.mFull)
    {
      const SpeechGate::BlockResult r = mGate.AddBlock(mMomentary.mBlockMean, mWindow.mBlockMean,
                                                       mSpeechBlock.mSamples.data());
      if (r.mStored)
        mDialogRange.AddShortTerm(r.mRangeValue);
    }
    // Range blocks are taken only once the measuring window has filled.
    if (mWindow.mFilled == 1 && mWindow.mBlockReady == 1)
      mRange.AddShortTerm(mWindow.mBlockMean);
  }
  store(highPass, mHighPass[kLeftSlot], 0);
  store(highPass, mHighPass[kRightSlot], 1);
  store(shelf, mShelf[kLeftSlot], 0);
  store(shelf, mShelf[kRightSlot], 1);
}

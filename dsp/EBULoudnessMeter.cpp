#include "dsp/EBULoudnessMeter.h"

#include <algorithm>
#include <cstring>

#include "dsp/BiquadLanes.h"
#include "dsp/LaneMath.h"

namespace
{
void CopyDesigns(const Biquad* designs, EBULoudnessMeter::LaneFilter& lanes)
{
  for (int slot = 0; slot < EBULoudnessMeter::kFilteredSlots; ++slot)
  {
    lanes.b0[slot] = designs[slot].mB0;
    lanes.b1[slot] = designs[slot].mB1;
    lanes.b2[slot] = designs[slot].mB2;
    lanes.a1[slot] = designs[slot].mA1;
    lanes.a2[slot] = designs[slot].mA2;
  }
}

// The four slots of a stage as lanes, and back (coefficients stay as they are).
[[gnu::always_inline]] inline BiquadLanes<Double4> LoadLanes(const EBULoudnessMeter::LaneFilter& f)
{
  BiquadLanes<Double4> l;
  std::memcpy(&l.b0, f.b0, sizeof(l.b0));
  std::memcpy(&l.b1, f.b1, sizeof(l.b1));
  std::memcpy(&l.b2, f.b2, sizeof(l.b2));
  std::memcpy(&l.a1, f.a1, sizeof(l.a1));
  std::memcpy(&l.a2, f.a2, sizeof(l.a2));
  std::memcpy(&l.x1, f.x1, sizeof(l.x1));
  std::memcpy(&l.x2, f.x2, sizeof(l.x2));
  std::memcpy(&l.y1, f.y1, sizeof(l.y1));
  std::memcpy(&l.y2, f.y2, sizeof(l.y2));
  return l;
}

[[gnu::always_inline]] inline void StoreLanes(const BiquadLanes<Double4>& l, EBULoudnessMeter::LaneFilter& f)
{
  std::memcpy(f.x1, &l.x1, sizeof(l.x1));
  std::memcpy(f.x2, &l.x2, sizeof(l.x2));
  std::memcpy(f.y1, &l.y1, sizeof(l.y1));
  std::memcpy(f.y2, &l.y2, sizeof(l.y2));
}

void ClearState(EBULoudnessMeter::LaneFilter& lanes)
{
  std::fill(std::begin(lanes.x1), std::end(lanes.x1), 0.0);
  std::fill(std::begin(lanes.x2), std::end(lanes.x2), 0.0);
  std::fill(std::begin(lanes.y1), std::end(lanes.y1), 0.0);
  std::fill(std::begin(lanes.y2), std::end(lanes.y2), 0.0);
}
} // namespace

void EBULoudnessMeter::Init(double sampleRate)
{
  for (Biquad& shelf : mShelf)
    shelf.Design(kKWeightingShelf, sampleRate);
  for (Biquad& highPass : mHighPass)
    highPass.Design(kKWeightingHighPass, sampleRate);
  CopyDesigns(mShelf, mShelfLanes);
  CopyDesigns(mHighPass, mHighPassLanes);
  for (TruePeakDetector& detector : mDetectors)
    detector.Init(sampleRate);
  mMomentary.Init(kMomentaryMs, kMomentaryOverlap, sampleRate);
  mShortTerm.Init(kShortTermMs, kShortTermOverlap, sampleRate);
  mIntegrator.Init(kHistoryBlocks);
  mRange.Init(kHistoryBlocks, kAbsoluteGateLufs, kRangeRelGateLu, kRangeLowPercent,
              kRangeHighPercent);
  for (PeakBallistics& ballistics : mBallistics)
    ballistics.Init(kBallisticsFastSeconds, kBallisticsSlowSeconds, kBallisticsLevel, sampleRate);
  for (HoldEnvelope& envelope : mEnvelopes)
    envelope.Setup(0.0, kEnvelopeReleaseSeconds, kEnvelopeHoldSeconds, 0, sampleRate);
  Reset();
}

void EBULoudnessMeter::Reset()
{
  for (TruePeakDetector& detector : mDetectors)
    detector.Reset();
  for (PeakBallistics& ballistics : mBallistics)
    ballistics.Reset();
  for (HoldEnvelope& envelope : mEnvelopes)
    envelope.Reset();
  ResetMeasurement();
}

void EBULoudnessMeter::ResetMeasurement()
{
  for (Biquad& shelf : mShelf)
    shelf.Reset();
  for (Biquad& highPass : mHighPass)
    highPass.Reset();
  ClearState(mShelfLanes);
  ClearState(mHighPassLanes);
  mMomentary.Reset();
  mShortTerm.Reset();
  mIntegrator.Reset();
  mRange.Reset();
}

VANTREL_CLONE_FOR_AVX2 void EBULoudnessMeter::Process(double left, double right)
{
  // Shelf, then high-pass, on left, right and the two silent slots. The silent slots' outputs
  // (the filters' offsets, amplified by the recursion) are part of the power.
  Double4 x = {left, right, 0.0, 0.0};
  LaneFilter* const stages[] = {&mShelfLanes, &mHighPassLanes};
  for (LaneFilter* f : stages)
  {
    BiquadLanes<Double4> lanes = LoadLanes(*f);
    lanes.Step(x);
    StoreLanes(lanes, *f);
  }
  // Channel layout 1: every slot weighs 1. Slots 5 and 6 are 0 and would add +0, which leaves
  // a sum of squares unchanged, so they are left out.
  mLayout = kLayoutPlain;
  const Double4 squares = x * x;
  const double power = squares[0] + squares[1] + squares[2] + squares[3];
  mMomentary.AddPower(power);
  mShortTerm.AddPower(power);
  TakeBlocks();
}

VANTREL_CLONE_FOR_AVX2 void EBULoudnessMeter::ProcessBlock(const double* left,
                                                           const double* right, int frames)
{
  // The same arithmetic as Process, sample by sample in order.
  BiquadLanes<Double4> shelf = LoadLanes(mShelfLanes);
  BiquadLanes<Double4> highPass = LoadLanes(mHighPassLanes);
  mLayout = kLayoutPlain;
  // In passes whose running sums are kept, for the current means to be worked out at the end
  // of each pass (a window that was never set up takes no power, as in AddPower).
  const bool windows = mMomentary.mLength > 0 && mShortTerm.mLength > 0;
  constexpr int kPass = 256;
  double momentarySums[kPass];
  double shortTermSums[kPass];
  // The filters, then the power of one sample.
  auto filter = [&shelf, &highPass](double l, double r) {
    Double4 x = {l, r, 0.0, 0.0};
    shelf.Step(x);
    highPass.Step(x);
    const Double4 squares = x * x;
    return squares[0] + squares[1] + squares[2] + squares[3];
  };
  for (int done = 0; done < frames;)
  {
    const int n = std::min(frames - done, kPass);
    for (int i = 0; i < n;)
    {
      // A stretch of samples on which neither window wraps or completes a hop: the windows'
      // sums on locals, nothing for the integrator or the range.
      const int quiet = windows ? std::min({n - i, mMomentary.CallsWithoutEvent(),
                                            mShortTerm.CallsWithoutEvent()})
                                : 0;
      if (quiet > 0)
      {
        MeanSquareWindow::QuietRun momentary(mMomentary);
        MeanSquareWindow::QuietRun shortTerm(mShortTerm);
        for (int k = i; k < i + quiet; ++k)
        {
          const double power = filter(left[done + k], right[done + k]);
          momentarySums[k] = momentary.Add(power);
          shortTermSums[k] = shortTerm.Add(power);
        }
        momentary.Finish(quiet);
        shortTerm.Finish(quiet);
        i += quiet;
        continue;
      }
      // One sample at a time where either window may wrap or complete a hop.
      const double power = filter(left[done + i], right[done + i]);
      if (windows)
      {
        momentarySums[i] = mMomentary.AddPowerToSum(power);
        shortTermSums[i] = mShortTerm.AddPowerToSum(power);
      }
      else
      {
        mMomentary.AddPower(power);
        mShortTerm.AddPower(power);
      }
      TakeBlocks();
      ++i;
    }
    if (windows)
    {
      mMomentary.TakeCurrents(momentarySums, n);
      mShortTerm.TakeCurrents(shortTermSums, n);
    }
    done += n;
  }
  StoreLanes(shelf, mShelfLanes);
  StoreLanes(highPass, mHighPassLanes);
}

#pragma once
// Loudness of the dialogue in a programme ("Dialog"): the mean K-weighted power of the
// 100 ms blocks that the speech detector classes as speech. Per stereo sample it K-weights
// both channels into a 400 ms momentary window (a block mean every 100 ms) and collects
// 100 ms of the unweighted mid signal (L+R)/2 for the detector; on each complete block the
// speech gate stores the momentary mean of 21 blocks earlier when the block is speech.
// Detection runs at 32000, 44100 and 48000 Hz only; at other rates "Dialog" has no value.
//
// Memory is taken in the constructor and Init; Process, ProcessBlock and Reset never
// allocate, lock or throw. The UI reads GetDialogLoudness and mGate's data state (HasData,
// mPos, mFull).
#include <cstdint>

#include "dsp/Biquad.h"
#include "dsp/GatedIntegrator.h"
#include "dsp/LoudnessRangeMeter.h"
#include "dsp/MeanSquareWindow.h"
#include "dsp/PeakBallistics.h"
#include "dsp/SpeechBlockBuffer.h"
#include "dsp/SpeechGate.h"
#include "dsp/TruePeakDetector.h"

struct DialogLoudnessMeter
{
  static constexpr int kChannelSlots = 6;
  static constexpr int kLeftSlot = 0;   // the first two slots carry left and right
  static constexpr int kRightSlot = 1;
  static constexpr double kMomentaryMs = 400.0;
  static constexpr double kMomentaryOverlap = 0.75;
  static constexpr double kShortTermMs = 3000.0;
  static constexpr double kShortTermOverlap = 0.9666666666666667;
  static constexpr double kBlockMs = 100.0;  // hop of the measuring window
  static constexpr int32_t kHistoryBlocks = SpeechGate::kHistoryBlocks;
  static constexpr double kRangeRelGateLu = -20.0;
  static constexpr double kNoRelGateLu = -144.0;  // every speech block takes part in the range
  static constexpr double kRangeLowPercent = 10.0;
  static constexpr double kRangeHighPercent = 95.0;
  static constexpr double kBallisticsFastSeconds = 0.5;
  static constexpr double kBallisticsSlowSeconds = 1.0;
  static constexpr double kEnvelopeReleaseSeconds = 0.3;
  static constexpr double kEnvelopeHoldSeconds = 1.0;

  DialogLoudnessMeter() = default;
  DialogLoudnessMeter(const DialogLoudnessMeter&) = delete;
  DialogLoudnessMeter& operator=(const DialogLoudnessMeter&) = delete;

  // Designs the filters and sizes every part for the rate (the plug-in passes a windowMs
  // of 3000; lengths below 100 ms are taken as 100), builds a new detector, then resets.
  void Init(double sampleRate, double windowMs);
  // One stereo sample.
  void Process(double left, double right)
  {
    mHighPass[kLeftSlot].Process(left);
    mShelf[kLeftSlot].Process(mHighPass[kLeftSlot].mY0);
    mHighPass[kRightSlot].Process(right);
    mShelf[kRightSlot].Process(mHighPass[kRightSlot].mY0);
    const double yL = mShelf[kLeftSlot].mY0;
    const double yR = mShelf[kRightSlot].mY0;
    const double p = yR * yR + yL * yL;
    mMomentary.AddPower(p);
    mWindow.AddPower(p);
    mSpeechBlock.Add(static_cast<float>((left + right) * 0.5));
    if (mSpeechBlock.mFull)
    {
      const SpeechGate::BlockResult r = mGate.AddBlock(mMomentary.mBlockMean, mWindow.mBlockMean,
                                                       mSpeechBlock.mSamples.data());
      if (r.mStored)
        mDialogRange.AddShortTerm(r.mRangeValue);
    }
    if (mWindow.mFilled == 1 && mWindow.mBlockReady == 1)
      mRange.AddShortTerm(mWindow.mBlockMean);
  }
  // Process for each frame in turn, with both channels' filters in two lanes of one loop.
  void ProcessBlock(const double* left, const double* right, int frames);
  // Resets the unfed members, then the measurement.
  void Reset();
  // Clears filters, windows, the speech block, the ranges and the speech ring; the
  // detector and the gate's delay lines carry on.
  void ResetMeasurement();
  // LUFS of the mean power of the stored speech blocks, rounded to 0.1.
  double GetDialogLoudness() const;

  TruePeakDetector mDetectors[kChannelSlots];  // initialised and reset, never fed
  Biquad mShelf[kChannelSlots];
  Biquad mHighPass[kChannelSlots];
  MeanSquareWindow mMomentary;
  SpeechBlockBuffer mSpeechBlock;
  MeanSquareWindow mWindow;
  MeanSquareWindow mShortTerm;      // initialised and reset, never fed
  GatedIntegrator mIntegrator;      // initialised and reset, never fed
  SpeechGate mGate;
  LoudnessRangeMeter mRange;        // every measuring-window block once that window has filled
  LoudnessRangeMeter mDialogRange;  // the delayed window block mean of every speech block
  PeakBallistics mBallistics[kChannelSlots];  // initialised and reset, never fed
  HoldEnvelope mEnvelopes[kChannelSlots];     // set up and reset, never fed
};

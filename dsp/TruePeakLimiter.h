#pragma once
#include <cstdint>

#include "dsp/CrossfadeDelay.h"
#include "dsp/LimiterStage.h"
#include "dsp/PeakBallistics.h"
#include "dsp/SafetyClamp.h"
#include "dsp/TruePeakDetector.h"
#include "dsp/ValueDelayLine.h"

// Slots of TruePeakLimiter::mMeters and mEnvelopes.
enum ELimiterMeter : int
{
  kLimiterMeterInL = 0,    // input true peaks
  kLimiterMeterInR = 1,
  kLimiterMeterGainL = 2,  // gain-reduction factors (1 = none)
  kLimiterMeterGainR = 3,
  kLimiterMeterOutL = 4,   // output true peaks: the plug-in's true-peak read-out
  kLimiterMeterOutR = 5,
  kLimiterNumMeters = 6,
};

// What the limiter measures its input and output peaks with.
enum ELimiterDetect : int
{
  kDetectSamplePeak = 0,
  kDetectTruePeak = 1,  // what SetParams selects; any other value takes the link argument
};

// Keeps a stereo signal under a true-peak ceiling. Per stereo sample it measures the true
// peak of both inputs, computes one linked gain from the larger with a 122-sample look-ahead,
// delays the audio by the look-ahead and the detector's delay so the gain meets the peak it
// was computed for, applies the gain, clamps each output at the ceiling plus 0.01 dB and
// measures the true peak of the result. The total delay is 127 samples; above 48 kHz up to
// 96 kHz (88.2, 96 kHz), where the detector's delay is longer, it is 134.
//
// Init allocates. SetParams, Reset, ResetMeters, ClearState and Process never allocate, lock
// or throw; none of them may overlap a running Process (the owner serialises them).
struct TruePeakLimiter
{
  static constexpr int kChannels = 10;             // sized for ten channels, runs two
  // Audio delay matching the true-peak detector's own lag, samples. The 4x detector (up to
  // 48 kHz), the plain sample peak (above 96 kHz) and the sample-peak mode take 5. The 2x
  // detector (up to 96 kHz) runs 24 taps per phase instead of 12: an impulse peaks in its
  // output 11 to 12 calls later (5 to 6 at 4x), and 12 is the delay at which the limiter's
  // own output measurement comes closest to the ceiling.
  static constexpr int kTruePeakDelay = 5;
  static constexpr int kTruePeakDelay2x = 12;
  static constexpr int kDetectorDelayLength = 6;   // ring length of the detector delays (at 2x: 13)
  static constexpr double kDelayFadeSeconds = 0.2; // cross-fade of every audio delay
  static constexpr double kMeterSeconds = 0.3;     // ballistics: 20 dB per 0.3 s
  static constexpr double kEnvelopeReleaseSeconds = 0.3;
  static constexpr double kEnvelopeHoldSeconds = 3.0;
  static constexpr double kClipPeriodSeconds = 0.5; // clip flags are cleared this often
  static constexpr double kClampMarginDb = 0.01;    // the clamp sits this far above the ceiling
  static constexpr double kClampLowerDb = 0.1;      // lower clamp level, below the clamp level
  // Input magnitudes above this (infinities included; NaN is left alone) are taken at it: the
  // detectors' oversampled sums of larger values could overflow, and the share of the level
  // that brings such a peak to the ceiling would fall below the normal doubles.
  static constexpr double kLargestInput = 0x1p1000;

  // Sets up every part for the rate and resets; SetParams must follow before Process.
  void Init(double sampleRate);

  // Levels in dB, input release in percent of the window, release in ms. The four unnamed
  // arguments are not read.
  void SetParams(double driveDb, double ceilingDb, double outputDb, double inputReleasePct,
                 double releaseMs, double, double, double, double, double releaseScaleExp);

  // One stereo sample; results in mOutL, mOutR and the meters. meterValue and meterTag come
  // out delayed by the latency in mDelayedValue and mDelayedTag. link 1.0 links the channels.
  void Process(double left, double right, double meterValue, uint64_t meterTag, double link);

  // Consecutive stereo samples, linked (link 1.0), with a meter value and tag of 0: the same
  // outputs, meters and state as calling Process for each sample in turn. The work runs
  // stage by stage over chunks of at most kBlockChunk samples; every recursive quantity
  // still advances sample by sample in its own order. The outputs may be the inputs.
  void ProcessBlock(const double* left, const double* right, double* outLeft, double* outRight,
                    int frames);

  // Clears the stages' look-ahead and gain state, the input followers and the detectors, then
  // the meters. The audio in flight in the delays is kept (no gap on a new ceiling).
  void Reset();

  // Clears the peak holds and maxima of the detectors (their interpolation history keeps
  // running, so a meter reset in mid-programme reads no start-up transient), the six meters
  // and the six envelopes. The output meters then stay at 0 until the audio that entered
  // before the reset has left the delays and the output detectors' filters (the latency plus
  // 11 samples at 4x, 23 at 2x), so they describe only what came in after it.
  void ResetMeters();

  // Reset, and also silences every audio and value delay and the clip flags: used when the
  // limiter is switched back on, so that what comes out first is not audio from long ago.
  // The delays stand at their lengths at once, so the output is the input delayed by the
  // latency from the first call on.
  void ClearState();

  // Notes whether each right-channel delay is in step with its left-channel twin (the stage
  // delays and the detector delays); Process then works out their taps once per pair. Init,
  // SetParams and ClearState call it; code that changes one delay of a pair by hand (other
  // than its target, which Process compares on every call) calls it afterwards.
  void CheckDelaysInStep();

  // Puts every audio delay at its target length at once (they hold no audio when this runs),
  // so that the audio is aligned with the gain and the reported latency from the first call.
  void StartDelaysAtTargets();

  // Samples of delay the audio passes while the limiter runs (127; 134 above 48 kHz up to 96 kHz).
  int GetLatency() const { return mStages[0].mLookAhead + mDetectorDelay; }

  TruePeakDetector mDetectors[kChannels]; // 0/1 inputs, 2/3 outputs; 4-9 idle
  PeakBallistics mMeters[kLimiterNumMeters];
  HoldEnvelope mEnvelopes[kLimiterNumMeters];
  int mDetectorDelay = kTruePeakDelay;    // the ring length after Init, 5 or 12 after SetParams
  CrossfadeDelay mDetectorDelays[kChannels]; // 0 left, 1 right; 2-9 idle
  int mDetectMode = kDetectTruePeak;
  double mInputCoef = 0.0;       // rise coefficient of the input-peak followers
  double mInputReleasePct = 0.0; // input release, percent of the window
  int mWindow = kLimiterLookAhead;
  int mBaseWindow = kLimiterLookAhead;
  double mClipLevel = 1.0;       // DbToGain(ceiling + 0.01)
  double mNegClipLevel = -1.0;
  SafetyClamp mClamps[2];        // left and right final clamps
  double mPeakFollowers[2] = {0.0, 0.0};
  double mLinkedPeak = 0.0;
  double mGains[2] = {1.0, 1.0}; // gain factors of the last sample
  double mSampleRate = 0.0;
  int mFactor = 1;               // window multiplier
  int mLatency = 0;              // written by the plug-in
  int mClipPeriod = 0;           // samples
  int mClipCount = 0;
  int mClipL = 0;                // an output exceeded mClipLevel before the clamp this period
  int mClipR = 0;
  ValueDelayLine mValueDelay;
  TagDelayLine mTagDelay;
  double mOutL = 0.0;            // output samples of the last Process call
  double mOutR = 0.0;
  double mDelayedValue = 0.0;
  uint64_t mDelayedTag = 0;
  double mGainReductionL = 1.0;  // including the clamp's share (1 = none)
  double mGainReductionR = 1.0;
  LimiterStage mStages[kChannels]; // 0 left or linked, 1 right; 2-9 idle
  bool mDelaysInStep = false;      // see CheckDelaysInStep
  bool mDelaysAwaitTargets = false; // set by Init: the next SetParams starts the delays there
  int mOutputMeterWait = 0;         // calls left before the output meters take peaks again

  // Samples per stage-by-stage pass of ProcessBlock.
  static constexpr int kBlockChunk = TruePeakDetector::kBlockChunk;

private:
  // One pass of ProcessBlock: in eight-sample lanes on processors with AVX-512, in four
  // otherwise (the same results).
  template <class Lanes>
  void ProcessChunkIn(const double* left, const double* right, double* outLeft,
                      double* outRight, int frames);
  void ProcessChunkWide(const double* left, const double* right, double* outLeft,
                        double* outRight, int frames);
  void ProcessChunkNarrow(const double* left, const double* right, double* outLeft,
                          double* outRight, int frames);

  // Per-sample values between the stages of one ProcessBlock pass.
  struct Scratch
  {
    double mInL[kBlockChunk] = {};  // the input with kLargestInput applied, where needed
    double mInR[kBlockChunk] = {};
    double mPeakL[kBlockChunk] = {};
    double mPeakR[kBlockChunk] = {};
    double mLinked[kBlockChunk] = {};
    double mGain[kBlockChunk] = {};
    double mReduction[kBlockChunk] = {};
    double mLookedL[kBlockChunk] = {};
    double mLookedR[kBlockChunk] = {};
    double mDelayedL[kBlockChunk] = {};
    double mDelayedR[kBlockChunk] = {};
    double mClampedL[kBlockChunk] = {};
    double mClampedR[kBlockChunk] = {};
    double mReductionL[kBlockChunk] = {};
    double mReductionR[kBlockChunk] = {};
    int64_t mOverL[kBlockChunk] = {};  // nonzero: the sample went beyond the clip level
    int64_t mOverR[kBlockChunk] = {};
    double mOutPeakL[kBlockChunk] = {};
    double mOutPeakR[kBlockChunk] = {};
  };
  Scratch mScratch;
};

#include "host/offline/FileMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "dsp/LaneMath.h"
#include "dsp/Levels.h"
#include "dsp/SpeechDetector.h"
#include "dsp/SpeechGate.h"
#include "dsp/kit/Transforms.h"
#include "dsp/kit/Windows.h"

namespace vantrel::offline
{
namespace
{
constexpr double kBlockSeconds = 0.1;      // hop of the momentary and short-term blocks
constexpr int kMomentaryBlocks = 4;        // 400 ms
constexpr int kShortTermBlocks = 30;       // 3 s
constexpr double kRMSHopSeconds = 0.15;    // the RMS window: 600 ms in four hops (75 % overlap)
constexpr int kRMSHops = 4;
constexpr double kIntegratedRelGateLu = -10.0;
constexpr double kRangeRelGateLu = -20.0;
constexpr double kRangeLowPercent = 10.0;
constexpr double kRangeHighPercent = 95.0;
constexpr double kPercent = 100.0;
// How far under the absolute gate momentary blocks are kept, so that the integrated loudness
// after a gain of up to this much can be found (the plug-in's largest "Match Gain").
constexpr double kKeptUnderGateLu = 60.0;
constexpr int kChunk = 256;  // frames per pass through the stages
// Float files may hold any finite value; far beyond full scale (+2000 dB) samples are measured
// as this much, so powers and filter states stay finite.
constexpr double kLargestSample = 1e100;
// Blocks of momentary loudness kept for the speech classifier's delay (at least its longest).
constexpr int kDialogRing = 2 * SpeechGate::kDelayCapacity;

// Block loudness values above the absolute gate, in bins of 0.01 LU from -70 LUFS up (louder
// than +30 LUFS share the top bin), and, when asked for, those down to belowGateLu under the
// gate in bins of their own that the gated figures leave out. Each bin keeps the exact sum of
// its blocks' mean squares and their number, so means over whole bins are exact and a file of
// any length takes the same memory. Only a relative gate or a percentile falling inside a bin
// is approximate, by at most the bin's width.
class LoudnessHistogram
{
public:
  static constexpr double kBinsPerLu = 100.0;
  static constexpr int kBinsFromGate = 10000;

  explicit LoudnessHistogram(double belowGateLu = 0.0)
      : mGateBin(static_cast<int>(belowGateLu * kBinsPerLu)), mPower(mGateBin + kBinsFromGate, 0.0),
        mCount(mGateBin + kBinsFromGate, 0)
  {
  }

  void Add(double power)
  {
    const double lufs = PowerToLufs(power);
    int bin = 0;
    if (lufs >= kAbsoluteGateLufs)
    {
      // Compared before the conversion: a power that overflowed to infinity has no int bin.
      bin = mGateBin + static_cast<int>(std::min((lufs - kAbsoluteGateLufs) * kBinsPerLu, kBinsFromGate - 1.0));
      mTotalPower += power;
      ++mTotal;
    }
    else if (mGateBin > 0 && lufs >= LowestLufs())
      bin = std::clamp(static_cast<int>((lufs - LowestLufs()) * kBinsPerLu), 0, mGateBin - 1);
    else
      return;
    mPower[bin] += power;
    ++mCount[bin];
  }

  // The blocks above the absolute gate: their number and the loudness of their mean power.
  int64_t Count() const { return mTotal; }
  double MeanLufs() const { return PowerToLufs(mTotalPower / static_cast<double>(mTotal)); }
  double BinLufs(int bin) const { return PowerToLufs(mPower[bin] / static_cast<double>(mCount[bin])); }
  // The first bin of the blocks above the absolute gate, and the lowest loudness kept at all.
  int GateBin() const { return mGateBin; }
  double LowestLufs() const { return kAbsoluteGateLufs - mGateBin / kBinsPerLu; }

  // The first bin at or above a gate, and not below lowest: the bin the gate falls in counts
  // as a whole when its blocks' mean loudness reaches the gate.
  int FirstBinFrom(double gateLufs, int lowest) const
  {
    const double position = (gateLufs - kAbsoluteGateLufs) * kBinsPerLu;
    const int bin = position >= 0.0 ? mGateBin + static_cast<int>(std::min(position, kBinsFromGate - 1.0))
                                    : mGateBin + static_cast<int>(std::max(std::floor(position), -1.0 * mGateBin));
    if (bin < lowest)
      return lowest;
    return mCount[bin] > 0 && BinLufs(bin) >= gateLufs ? bin : bin + 1;
  }

  // Loudness of the mean power of the blocks in bins first and above, with their number.
  std::pair<double, int64_t> MeanFrom(int first) const
  {
    double power = 0.0;
    int64_t count = 0;
    for (int b = first; b < static_cast<int>(mCount.size()); ++b)
    {
      power += mPower[b];
      count += mCount[b];
    }
    return {count > 0 ? PowerToLufs(power / static_cast<double>(count)) : kSilenceDb, count};
  }

  // The loudness of the rank-th smallest block (from 0) in bins first and above: its bin's.
  double ValueAtRank(int first, int64_t rank) const
  {
    int64_t below = 0;
    for (int b = first; b < static_cast<int>(mCount.size()); ++b)
    {
      below += mCount[b];
      if (rank < below)
        return BinLufs(b);
    }
    return kSilenceDb;  // not reached for a rank below the count
  }

private:
  int mGateBin = 0;
  std::vector<double> mPower;
  std::vector<int64_t> mCount;
  double mTotalPower = 0.0;  // of the blocks above the absolute gate
  int64_t mTotal = 0;
};

// Running sums of a block's values in four interleaved parts: value j of the block (from 0)
// goes to part j % 4, so the sum does not depend on how the values arrive in runs.
struct PartSums
{
  double mParts[4] = {0.0, 0.0, 0.0, 0.0};

  // Values first .. first + n - 1 of the block.
  void Add(const double* x, int first, int n)
  {
    int i = 0;
    for (; i < n && (first + i) % 4 != 0; ++i)
      mParts[(first + i) % 4] += x[i];
    for (; i + 4 <= n; i += 4)
      for (int k = 0; k < 4; ++k)
        mParts[k] += x[i + k];
    for (; i < n; ++i)
      mParts[(first + i) % 4] += x[i];
  }

  // The block's sum; the parts start again.
  double Take()
  {
    const double sum = (mParts[0] + mParts[1]) + (mParts[2] + mParts[3]);
    *this = PartSums{};
    return sum;
  }
};

// The file's true peak: the largest magnitude of the signal interpolated 4x, at every rate.
// The interpolation filter is a Hann-windowed sinc over 97 taps at the 4x rate (24 input
// samples per phase), built as libebur128 builds its filter of 49 taps at 2x: its half-sample
// phase is exactly that filter, and its quarter-sample phases reach as far. The figure is then
// never below libebur128's where it oversamples 2x (96 kHz to 192 kHz), and above its 4x of
// 12 samples a phase or BS.1770-4's own filter on wide-band material (they roll off sooner
// below the Nyquist frequency); above 192 kHz, where libebur128 and the plug-in's detector
// take the sample peak, the peaks between samples are still found. Phase 0 is the sample itself,
// which the meter's sample peak covers. All memory is in the object; Process never allocates.
//
// The filter is symmetric: the half-sample phase's taps read the same from either end, and the
// three-quarter phase's are the quarter phase's reversed. Each value is therefore worked out
// from sums and differences of samples paired from both ends of its 24 (half the products):
// with s and d the sum and difference of the quarter and three-quarter values, the larger
// magnitude of the two is (|s| + |d|) / 2.
class FourTimesPeak
{
public:
  static constexpr int kFactor = 4;
  static constexpr int kPhaseTaps = 24;                // input samples per interpolated value
  static constexpr int kPairs = kPhaseTaps / 2;        // samples paired from both ends
  static constexpr int kHistory = kPhaseTaps - 1;      // earlier samples each value needs
  static constexpr int kPrototype = kFactor * kPhaseTaps + 1;  // filter taps at the 4x rate

  FourTimesPeak()
  {
    // Tap n of the prototype sits (n - 48) / 4 input samples from its centre. The value of
    // phase p from the newest input x[i] is the sum over m of x[i - m] times tap 4 m + p.
    double* window = vantrel::kit::MakeWindow(kPrototype, vantrel::kit::kWindowHann, 0);
    constexpr int kCentre = kPrototype / 2;
    const auto tap = [window](int n) {
      const double t = static_cast<double>(n - kCentre) / kFactor;
      return vantrel::kit::Sinc(std::numbers::pi * t) * (window ? window[n] : 0.0);
    };
    for (int m = 0; m < kPairs; ++m)
    {
      const double quarter = tap(kFactor * m + 1);
      const double quarterFromEnd = tap(kFactor * (kPhaseTaps - 1 - m) + 1);
      mSumCoef[m] = quarter + quarterFromEnd;
      mDifferenceCoef[m] = quarter - quarterFromEnd;
      mHalfCoef[m] = tap(kFactor * m + 2);
    }
    delete[] window;
  }

  // The next n samples (n <= kChunk, finite).
  void Process(const double* x, int n);
  // The largest interpolated magnitude so far. Values are found once the samples half a
  // filter's length after them have come (as in libebur128): the file is not taken as followed
  // by silence, so a file cut at a loud sample does not read as ringing after its end.
  double Peak() const { return mPeak; }

private:
  // The largest magnitude of the three values between newest[i - 12] and newest[i - 11], for
  // one sample (double) or consecutive ones side by side (Double4, one lane each), into peak.
  template <class Lanes>
  [[gnu::always_inline]] void ValuesPeak(const double* newest, int i, Lanes& peak) const
  {
    Lanes sum = {}, difference = {}, half = {};
    for (int m = 0; m < kPairs; ++m)
    {
      Lanes near, far;
      std::memcpy(&near, newest + i - m, sizeof(near));
      std::memcpy(&far, newest + i - (kPhaseTaps - 1 - m), sizeof(far));
      const Lanes paired = near + far;
      sum += paired * mSumCoef[m];
      difference += (near - far) * mDifferenceCoef[m];
      half += paired * mHalfCoef[m];
    }
    const Lanes zero = {};
    const Lanes quarters = 0.5 * ((sum < zero ? -sum : sum) + (difference < zero ? -difference : difference));
    const Lanes halfMagnitude = half < zero ? -half : half;
    peak = quarters > halfMagnitude ? quarters : halfMagnitude;
  }

  double mSumCoef[kPairs] = {};
  double mDifferenceCoef[kPairs] = {};
  double mHalfCoef[kPairs] = {};
  // The last kHistory samples (silence before the file), then the chunk being measured.
  alignas(64) double mLine[kHistory + kChunk] = {};
  double mPeak = 0.0;
};

// Four consecutive samples side by side; the loop is built for AVX2 where the processor has it.
VANTREL_CLONE_FOR_AVX2 void FourTimesPeak::Process(const double* x, int n)
{
  std::memcpy(mLine + kHistory, x, sizeof(double) * static_cast<size_t>(n));
  const double* newest = mLine + kHistory;  // newest[i - m] is x[i - m]
  Double4 largest = {};
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    Double4 peaks;
    ValuesPeak(newest, i, peaks);
    largest = peaks > largest ? peaks : largest;
  }
  double peak = std::max({mPeak, largest[0], largest[1], largest[2], largest[3]});
  for (; i < n; ++i)
  {
    double one = 0.0;
    ValuesPeak(newest, i, one);
    peak = std::max(peak, one);
  }
  mPeak = peak;
  std::memmove(mLine, mLine + n, sizeof(double) * kHistory);
}

FileFigure Value(double value) { return FileFigure{value, {}}; }
FileFigure None(const char* why) { return FileFigure{std::nullopt, why}; }

// A level in dB of an amplitude, or why there is none.
FileFigure AmplitudeFigure(int64_t frames, double amplitude)
{
  if (frames == 0)
    return None("empty file");
  if (!(amplitude > kSilentAmplitude))
    return None("silent");
  return Value(AmplitudeToDb(amplitude));
}
} // namespace

struct FileMeter::State
{
  // The K-weighting stages' designs (shelf, then high-pass) and their running state per
  // channel; the lanes of the filter loop are loaded from and stored back to these.
  struct Stage
  {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
  };

  State(double sampleRate, int channels, bool leftOnly, bool dialog);
  void ProcessChunk(const double* left, const double* right, int n);
  template <bool Stereo>
  void Filter(int n);
  void EndBlock();
  void EndRMSHop();
  void DialogBlock(const float* samples);
  FileLoudness Finish();

  bool mStereo = false;  // both channels measured; otherwise the left one alone
  int64_t mFrames = 0;
  int mBlockLength = 1;   // samples per 100 ms block, to the nearest sample
  int mRMSHopLength = 1;  // samples per 150 ms RMS hop; four make the 600 ms RMS window

  Stage mShelf;
  Stage mHighPass;
  FourTimesPeak mPeakL;
  FourTimesPeak mPeakR;
  double mSamplePeak = 0.0;

  // 100 ms blocks of K-weighted power: the sum of the block being filled and the sums of the
  // last complete ones, by block number. A momentary block is the mean of the last 4 of them,
  // a short-term block that of the last 30, every 100 ms once that many have completed.
  PartSums mBlockSum;
  int mBlockFill = 0;
  int64_t mBlocks = 0;
  double mBlockSums[kShortTermBlocks] = {};
  LoudnessHistogram mMomentary{kKeptUnderGateLu};
  LoudnessHistogram mShortTerm;
  double mShortTermMax = 0.0;

  // The unweighted power in RMS hops, and over the whole file.
  PartSums mRMSHopSum;
  int mRMSHopFill = 0;
  int64_t mRMSHops = 0;
  double mRMSHopSums[kRMSHops] = {};
  double mRMSTotal = 0.0;
  double mRMSWindowMax = 0.0;

  // Dialogue: the classifier behind the plug-in's dialogue meter, fed the mid signal in
  // 100 ms blocks; the momentary block means of the last blocks, by block number, wait for
  // its decisions.
  bool mDialogAsked = false;
  const char* mDialogWhyNot = nullptr;  // set when dialogue cannot be measured
  SpeechGate mGate;
  int mDialogDelay = 0;
  int64_t mSpeechCalls = 0;
  std::vector<float> mSpeech;
  double mMomentaryRing[kDialogRing] = {};
  double mDialogSum = 0.0;
  int64_t mDialogBlocks = 0;

  // One chunk's frames (non-finite samples as 0) and what each stage makes of them.
  alignas(64) double mL[kChunk] = {};
  alignas(64) double mR[kChunk] = {};
  alignas(64) double mKPower[kChunk] = {};
  alignas(64) double mPower[kChunk] = {};
};

FileMeter::State::State(double sampleRate, int channels, bool leftOnly, bool dialog)
    : mStereo(channels >= 2 && !leftOnly), mDialogAsked(dialog)
{
  mBlockLength = std::max<int>(1, static_cast<int>(std::lround(sampleRate * kBlockSeconds)));
  mRMSHopLength = std::max<int>(1, static_cast<int>(std::lround(sampleRate * kRMSHopSeconds)));
  // The meters' own K-weighting designs, with one difference in the high-pass: its numerator
  // stays 1, -2, 1 at every rate, as in the standard's 48 kHz table and as file meters
  // (libebur128 among them) build it, where the plug-in's design keeps the 48 kHz pass-band
  // gain. Files then read as other file tools read them: the same at 48 kHz, about 0.2 LU
  // louder than the plug-in's meters at 8 kHz, under 0.03 LU apart from 44.1 kHz up.
  Biquad design;
  Stage* const stages[] = {&mShelf, &mHighPass};
  const BiquadShape shapes[] = {kKWeightingShelf, kKWeightingHighPass};
  for (int s = 0; s < 2; ++s)
  {
    design.Design(shapes[s], sampleRate);
    stages[s]->b0 = design.mB0;
    stages[s]->b1 = design.mB1;
    stages[s]->b2 = design.mB2;
    stages[s]->a1 = design.mA1;
    stages[s]->a2 = design.mA2;
  }
  mHighPass.b0 = 1.0;
  mHighPass.b1 = -2.0;
  mHighPass.b2 = 1.0;

  if (!dialog)
    return;
  const int rate = static_cast<int>(sampleRate);
  if (SpeechDetector::RequiredBytes(rate, static_cast<unsigned>(mBlockLength)) == 0)
  {
    mDialogWhyNot = FileMeter::kDialogRateText;
    return;
  }
  // A ring of one block: the meter keeps its own sums, the gate only gives the decisions.
  mGate.Init(1, sampleRate, mBlockLength);
  if (!mGate.mEnabled)
  {
    mDialogWhyNot = "not measured: the speech classifier could not be set up";
    return;
  }
  mDialogDelay = mGate.mValueDelay.mLength;
  mSpeech.assign(static_cast<size_t>(mBlockLength), 0.0f);
}

template <bool Stereo>
void FileMeter::State::Filter(int n)
{
  // Left and right in two lanes (one lane for a single channel), each rounded as
  // Biquad::Process rounds.
  using Lanes = std::conditional_t<Stereo, Double2, double>;
  auto splat = [](double v) {  // a coefficient in every lane
    if constexpr (Stereo)
      return Double2{v, v};
    else
      return v;
  };
  auto load = [&splat](const Stage& s) {
    BiquadLanes<Lanes> f;
    f.b0 = splat(s.b0);
    f.b1 = splat(s.b1);
    f.b2 = splat(s.b2);
    f.a1 = splat(s.a1);
    f.a2 = splat(s.a2);
    if constexpr (Stereo)
    {
      std::memcpy(&f.x1, s.x1, sizeof(f.x1));
      std::memcpy(&f.x2, s.x2, sizeof(f.x2));
      std::memcpy(&f.y1, s.y1, sizeof(f.y1));
      std::memcpy(&f.y2, s.y2, sizeof(f.y2));
    }
    else
    {
      f.x1 = s.x1[0];
      f.x2 = s.x2[0];
      f.y1 = s.y1[0];
      f.y2 = s.y2[0];
    }
    return f;
  };
  auto store = [](const BiquadLanes<Lanes>& f, Stage& s) {
    std::memcpy(s.x1, &f.x1, sizeof(f.x1));
    std::memcpy(s.x2, &f.x2, sizeof(f.x2));
    std::memcpy(s.y1, &f.y1, sizeof(f.y1));
    std::memcpy(s.y2, &f.y2, sizeof(f.y2));
  };
  BiquadLanes<Lanes> shelf = load(mShelf);
  BiquadLanes<Lanes> highPass = load(mHighPass);
  for (int i = 0; i < n; ++i)
  {
    if constexpr (Stereo)
    {
      Double2 x = {mL[i], mR[i]};
      shelf.Step(x);
      highPass.Step(x);
      const Double2 squares = x * x;
      mKPower[i] = squares[0] + squares[1];
      mPower[i] = mL[i] * mL[i] + mR[i] * mR[i];
    }
    else
    {
      double x = mL[i];
      shelf.Step(x);
      highPass.Step(x);
      mKPower[i] = x * x;
      mPower[i] = mL[i] * mL[i];
    }
  }
  store(shelf, mShelf);
  store(highPass, mHighPass);
}

void FileMeter::State::ProcessChunk(const double* left, const double* right, int n)
{
  // A non-finite sample counts as silence, as the plug-in takes it. The filters and detectors
  // see samples no larger than kLargestSample, so no square or sum of them overflows; the
  // sample peak keeps the file's own.
  double peak = mSamplePeak;
  for (int i = 0; i < n; ++i)
  {
    const double v = left[i] - left[i] == 0.0 ? left[i] : 0.0;
    const double magnitude = std::fabs(v);
    peak = magnitude > peak ? magnitude : peak;
    mL[i] = std::clamp(v, -kLargestSample, kLargestSample);
  }
  if (mStereo)
  {
    for (int i = 0; i < n; ++i)
    {
      const double v = right[i] - right[i] == 0.0 ? right[i] : 0.0;
      const double magnitude = std::fabs(v);
      peak = magnitude > peak ? magnitude : peak;
      mR[i] = std::clamp(v, -kLargestSample, kLargestSample);
    }
    mPeakR.Process(mR, n);
    Filter<true>(n);
  }
  else
  {
    Filter<false>(n);
  }
  mPeakL.Process(mL, n);
  mSamplePeak = peak;

  // Into the 100 ms blocks, the RMS hops and the classifier's block, in runs up to the next
  // end of either.
  for (int i = 0; i < n;)
  {
    const int run = std::min({n - i, mBlockLength - mBlockFill, mRMSHopLength - mRMSHopFill});
    mBlockSum.Add(mKPower + i, mBlockFill, run);
    mRMSHopSum.Add(mPower + i, mRMSHopFill, run);
    if (!mSpeech.empty())
    {
      float* speech = mSpeech.data() + mBlockFill;
      for (int k = 0; k < run; ++k)
        speech[k] = static_cast<float>((mL[i + k] + (mStereo ? mR[i + k] : 0.0)) * 0.5);
    }
    mBlockFill += run;
    mRMSHopFill += run;
    i += run;
    if (mBlockFill == mBlockLength)
      EndBlock();
    if (mRMSHopFill == mRMSHopLength)
      EndRMSHop();
  }
  mFrames += n;
}

void FileMeter::State::EndBlock()
{
  mBlockSums[mBlocks % kShortTermBlocks] = mBlockSum.Take();
  ++mBlocks;
  mBlockFill = 0;
  // The blocks ending here, oldest 100 ms first.
  const auto windowPower = [this](int blocks) {
    double sum = 0.0;
    for (int64_t b = mBlocks - blocks; b < mBlocks; ++b)
      sum += mBlockSums[b % kShortTermBlocks];
    return sum / (static_cast<double>(blocks) * mBlockLength);
  };
  double momentary = 0.0;
  if (mBlocks >= kMomentaryBlocks)
  {
    momentary = windowPower(kMomentaryBlocks);
    mMomentary.Add(momentary);
  }
  if (mBlocks >= kShortTermBlocks)
  {
    const double shortTerm = windowPower(kShortTermBlocks);
    mShortTerm.Add(shortTerm);
    mShortTermMax = std::max(mShortTermMax, shortTerm);
  }
  if (!mSpeech.empty())
  {
    mMomentaryRing[mBlocks % kDialogRing] = momentary;
    DialogBlock(mSpeech.data());
  }
}

void FileMeter::State::DialogBlock(const float* samples)
{
  // The classifier decides on a block mDialogDelay calls after it (as in the plug-in's
  // dialogue meter). A decision counts for the momentary block that ends with the block it
  // concerns, when that block is a full 400 ms one of the file's own.
  ++mSpeechCalls;
  const SpeechGate::BlockResult result = mGate.AddBlock(0.0, 0.0, samples);
  const int64_t concerned = mSpeechCalls - mDialogDelay;
  if (result.mStored && concerned >= kMomentaryBlocks && concerned <= mBlocks)
  {
    mDialogSum += mMomentaryRing[concerned % kDialogRing];
    ++mDialogBlocks;
  }
}

void FileMeter::State::EndRMSHop()
{
  const double hopSum = mRMSHopSum.Take();
  mRMSHopSums[mRMSHops % kRMSHops] = hopSum;
  ++mRMSHops;
  mRMSTotal += hopSum;
  mRMSHopFill = 0;
  if (mRMSHops >= kRMSHops)
  {
    double sum = 0.0;
    for (int64_t h = mRMSHops - kRMSHops; h < mRMSHops; ++h)
      sum += mRMSHopSums[h % kRMSHops];
    mRMSWindowMax = std::max(mRMSWindowMax, sum / (static_cast<double>(kRMSHops) * mRMSHopLength));
  }
}

FileLoudness FileMeter::State::Finish()
{
  FileLoudness out;
  out.mFrames = mFrames;
  // Gated figures of a file that is heard but never reaches the absolute gate.
  const char* const ungated = mSamplePeak > kSilentAmplitude ? "under the -70 LUFS gate" : "silent";

  if (mBlocks < kMomentaryBlocks)
    out.mIntegrated = None("shorter than 400 ms");
  else if (mMomentary.Count() == 0)
    out.mIntegrated = None(ungated);
  else
    out.mIntegrated =
      Value(mMomentary.MeanFrom(mMomentary.FirstBinFrom(mMomentary.MeanLufs() + kIntegratedRelGateLu,
                                                        mMomentary.GateBin())).first);

  if (mBlocks < kShortTermBlocks)
  {
    out.mLoudnessRange = None("shorter than 3 s");
    out.mShortTermMax = None("shorter than 3 s");
  }
  else
  {
    if (mShortTerm.Count() == 0)
    {
      out.mLoudnessRange = None(ungated);
    }
    else
    {
      const int first = mShortTerm.FirstBinFrom(mShortTerm.MeanLufs() + kRangeRelGateLu, mShortTerm.GateBin());
      const int64_t count = mShortTerm.MeanFrom(first).second;
      const auto percentile = [&](double percent) {
        const double rank = std::floor(static_cast<double>(count - 1) * percent / kPercent + 0.5);
        return mShortTerm.ValueAtRank(first, static_cast<int64_t>(rank));
      };
      out.mLoudnessRange = Value(std::max(percentile(kRangeHighPercent) - percentile(kRangeLowPercent), 0.0));
    }
    out.mShortTermMax = mShortTermMax > kSilentPower ? Value(PowerToLufs(mShortTermMax)) : None("silent");
  }

  out.mSamplePeak = AmplitudeFigure(mFrames, mSamplePeak);
  out.mTruePeak = AmplitudeFigure(mFrames, std::max({mSamplePeak, mPeakL.Peak(), mStereo ? mPeakR.Peak() : 0.0}));

  const double totalPower = mRMSTotal + mRMSHopSum.Take();
  out.mRMSIntegrated =
    AmplitudeFigure(mFrames, mFrames > 0 ? std::sqrt(totalPower / static_cast<double>(mFrames)) : 0.0);
  out.mRMSShortTermMax = mRMSHops < kRMSHops ? None("shorter than 600 ms")
                                             : AmplitudeFigure(mFrames, std::sqrt(mRMSWindowMax));

  if (!mDialogAsked)
  {
    out.mDialog = None("not asked for");
  }
  else if (mDialogWhyNot)
  {
    out.mDialog = None(mDialogWhyNot);
  }
  else
  {
    // The classifier decides on a block about 2 s after it, so the decisions on the file's
    // last blocks are drawn by going on as if the file were followed by silence: the
    // unfinished last block padded with zeros, then silent blocks, until the last full
    // block has its decision. Only the file's own full momentary blocks are measured.
    std::fill(mSpeech.begin() + mBlockFill, mSpeech.end(), 0.0f);
    for (int call = 0; call < mDialogDelay; ++call)
    {
      DialogBlock(mSpeech.data());
      std::fill(mSpeech.begin(), mSpeech.end(), 0.0f);
    }
    out.mDialog = mDialogBlocks > 0 ? Value(PowerToLufs(mDialogSum / static_cast<double>(mDialogBlocks)))
                                    : None("no speech");
  }
  // An empty file is said to be empty, not too short for one measure or another.
  if (mFrames == 0)
    for (FileFigure* f : {&out.mIntegrated, &out.mLoudnessRange, &out.mShortTermMax, &out.mTruePeak, &out.mSamplePeak,
                          &out.mRMSIntegrated, &out.mRMSShortTermMax, &out.mDialog})
      if (f != &out.mDialog || mDialogAsked)
        *f = None("empty file");
  return out;
}

FileMeter::FileMeter(double sampleRate, int channels, bool leftOnly, bool dialog)
    : mState(std::make_unique<State>(sampleRate, channels, leftOnly, dialog))
{
}

FileMeter::~FileMeter() = default;

void FileMeter::Add(const double* const* channels, int64_t frames)
{
  State& s = *mState;
  for (int64_t done = 0; done < frames;)
  {
    const int n = static_cast<int>(std::min<int64_t>(frames - done, kChunk));
    s.ProcessChunk(channels[0] + done, s.mStereo ? channels[1] + done : nullptr, n);
    done += n;
  }
}

FileLoudness FileMeter::Finish() { return mState->Finish(); }

std::optional<double> FileMeter::IntegratedAfterGain(double gainDb) const
{
  const LoudnessHistogram& blocks = mState->mMomentary;
  // Each block gainDb louder: the absolute gate falls gainDb lower on the blocks as they are.
  const double absoluteGate = kAbsoluteGateLufs - gainDb;
  if (!(absoluteGate >= blocks.LowestLufs()))
    return std::nullopt;
  const int passing = blocks.FirstBinFrom(absoluteGate, 0);
  const auto [mean, count] = blocks.MeanFrom(passing);
  if (count == 0)
    return std::nullopt;
  return blocks.MeanFrom(blocks.FirstBinFrom(mean + kIntegratedRelGateLu, passing)).first + gainDb;
}
} // namespace vantrel::offline

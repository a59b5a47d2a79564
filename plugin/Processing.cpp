#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "plugin/Vantrel3.h"

// The audio side of the plug-in: set-up of the meters, the limiter and the bypass delay lines,
// the per-block and per-sample processing, and the latency hand-over.
VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr double kMsToSeconds = 0.001;
constexpr double kRMSMinWindowMs = 100.0;
constexpr double kRMSWindowMs = 600.0;
constexpr double kDialogWindowMs = 3000.0;
constexpr double kSyncNoTempo = -1.0;  // a block tempo of exactly -1: the host gives no transport

// A host may hand over NaN or infinite samples; they are taken as 0 before the match gain, so
// neither the output, the limiter nor a meter ever sees one.
inline double FiniteOrZero(double x)
{
  return std::isfinite(x) ? x : 0.0;
}

// Flush-to-zero and denormals-are-zero while one block runs, so recursive filters that decay
// into the subnormal range (or subnormal input) never slow the block down; the caller's mode
// comes back when the block ends.
class ScopedFlushSubnormals
{
public:
#if defined(__x86_64__) || defined(__SSE2__)
  static constexpr unsigned kFlushBits = 0x8040u;  // MXCSR: flush to zero (bit 15), denormals are zero (bit 6)
  ScopedFlushSubnormals() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kFlushBits); }
  ~ScopedFlushSubnormals() { _mm_setcsr(mSaved); }

private:
  unsigned mSaved = 0;
#elif defined(__aarch64__)
  static constexpr uint64_t kFlushBit = uint64_t{1} << 24;  // FPCR.FZ
  ScopedFlushSubnormals()
  {
    asm volatile("mrs %0, fpcr" : "=r"(mSaved));
    const uint64_t flushed = mSaved | kFlushBit;
    asm volatile("msr fpcr, %0" : : "r"(flushed));
  }
  ~ScopedFlushSubnormals() { asm volatile("msr fpcr, %0" : : "r"(mSaved)); }

private:
  uint64_t mSaved = 0;
#endif
public:
  ScopedFlushSubnormals(const ScopedFlushSubnormals&) = delete;
  ScopedFlushSubnormals& operator=(const ScopedFlushSubnormals&) = delete;
};

// Samples per meter interval: at least 1 whatever the rate (NaN, infinite, zero or negative).
int32_t MeterIntervalSamples(double intervalMs, double sampleRate)
{
  const double samples = intervalMs * kMsToSeconds * sampleRate;
  if (!(samples >= 1.0))
    return 1;
  if (samples >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(samples);
}
} // namespace

void Vantrel3::InitDsp()
{
  const double fs = mDspSampleRate;
  mMeasuring = false;
  mMeterIntervalMs = kMeterIntervalMs;

  const double ceiling = mCeiling.load();
  mTruePeakLimiter.Init(fs);
  mTruePeakLimiter.SetParams(0.0, ceiling, ceiling, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);

  mRMSMeter.Init(kRMSMinWindowMs, kRMSWindowMs, fs);
  mRMSMeter.SetWindowMs(kRMSWindowMs);
  mRMSMeter.mOffsetDb = 0.0;
  mRMSMeter.mChannelMode = 0;

  mEBUMeter.Init(fs);
  mDialogMeter.Init(fs, kDialogWindowMs);

  mMeterSampleCount = 0;
  mMeterIntervalSamples = MeterIntervalSamples(mMeterIntervalMs, fs);

  // The delay lines always span the limiter's latency, whether or not the limiter runs.
  const int limiterLatency = mTruePeakLimiter.GetLatency();
  mTruePeakLimiter.mLatency = limiterLatency;
  mLimiterLatency = limiterLatency;
  mBypassDelayL.Allocate(limiterLatency);
  mBypassDelayR.Allocate(limiterLatency);
  mBypassDelayL.SetLength(limiterLatency);
  mBypassDelayR.SetLength(limiterLatency);

  mLatency = mLimiter.load() == 1 ? limiterLatency : 0;
  mLimiterRan = mLimiter.load() == 1;  // fresh delays: nothing to clear
  PublishReadings();
}

void Vantrel3::OnReset()
{
  std::lock_guard<std::recursive_mutex> lock(mAudioLock);
  const double rate = GetSampleRate();
  const int blockSize = GetBlockSize();
  // The meters and delay lines are sized from the rate: one outside the supported range
  // keeps the set-up of the last supported one.
  if (!IsSupportedSampleRate(rate))
    return;
  // An unchanged reset keeps the meters running.
  if (rate != mDspSampleRate || blockSize != mDspBlockSize)
  {
    mDspSampleRate = rate;
    mDspBlockSize = blockSize;
    InitDsp();
    mPendingLatency = mLatency.load();
    if (mLatency.load() != GetLatency())
      ApplyLatencyChange(*this, mLatency.load());
  }
}

void Vantrel3::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
  const ScopedFlushSubnormals flush;
  std::lock_guard<std::recursive_mutex> lock(mAudioLock);
  // Pro Tools takes a changed latency at the start of the next block.
  if (GetHost() == kHostProtools && mPendingLatency.load() != GetLatency())
    ApplyLatencyChange(*this, mPendingLatency.load());
  ProcessSamples(inputs, outputs, nFrames, NInChansConnected(), NOutChansConnected());
  PublishReadings();
  mMeterSampleCount += std::max(nFrames, 0);
  if (mMeterSampleCount >= mMeterIntervalSamples)
  {
    mMeterSampleCount %= mMeterIntervalSamples;
    mMeterDirty = true;
  }
}

void Vantrel3::ProcessSamples(double** inputs, double** outputs, int nFrames, int nIn, int nOut)
{
  if (nFrames <= 0)
    return;
  const double* inL = inputs[0];
  const double* inR = nIn == 1 ? inputs[0] : inputs[1];
  double* outL = outputs[0];
  double* outR = nOut == 1 ? outputs[0] : outputs[1];
  const bool stereo = nIn != 1 && nOut != 1;
  // With one output, the bypass and the processing write the left channel only.

  // Shared values are read once per block.
  const bool limiter = mLimiter.load(std::memory_order_relaxed) == 1;
  const bool bypass = mBypass.load(std::memory_order_relaxed) == 1;
  if (limiter && !mLimiterRan)
  {
    // Switched back on: nothing from before the switch may come out of the limiter's delays or
    // the bypass delay lines, which were not fed while it was off.
    mTruePeakLimiter.ClearState();
    std::fill(mBypassDelayL.mBuffer.begin(), mBypassDelayL.mBuffer.end(), 0.0);
    std::fill(mBypassDelayR.mBuffer.begin(), mBypassDelayR.mBuffer.end(), 0.0);
    mLimiterResets.fetch_add(1, std::memory_order_relaxed);
  }
  mLimiterRan = limiter;

  if (bypass)
  {
    // Nothing is measured or limited; with the limiter on the audio keeps its latency.
    for (int i = 0; i < nFrames; ++i)
    {
      double l = FiniteOrZero(inL[i]);
      double r = FiniteOrZero(inR[i]);
      if (limiter)
      {
        l = mBypassDelayL.Process(l);
        r = mBypassDelayR.Process(r);
      }
      outL[i] = l;
      if (nOut != 1)
        outR[i] = r;
    }
    return;
  }

  // Measuring gate of "Sync": the transport flag and tempo hold for the whole block, so the
  // gate decided for the first sample holds for every sample of it.
  const double tempo = GetTempo();
  if (mSync.load(std::memory_order_relaxed) == 1 && tempo != kSyncNoTempo)
  {
    const bool running = GetTransportIsRunning();
    if (running && !mMeasuring)
    {
      mMeasuring = true;  // the transport has just started: measure from here
      mRMSMeter.Reset();
      mEBUMeter.Reset();
      mDialogMeter.Reset();
      mTruePeakLimiter.ResetMeters();
    }
    else
    {
      mMeasuring = running;
    }
  }
  else
  {
    mMeasuring = true;
  }

  const double gain = DbToGain(mMatchGain.load(std::memory_order_relaxed));
  const bool mono = mMono.load(std::memory_order_relaxed) == 1;
  const int mode = mMeasuring ? mMeasureMode.load(std::memory_order_relaxed) : -1;

  // Each pass takes up to kProcessChunk samples through every stage in turn: the input
  // conditioning, the limiter, the meter, the outputs.
  for (int done = 0; done < nFrames;)
  {
    const int n = std::min(nFrames - done, kProcessChunk);
    double* l = mChunkL.data();
    double* r = mChunkR.data();
    for (int i = 0; i < n; ++i)
    {
      l[i] = FiniteOrZero(inL[done + i]);
      r[i] = FiniteOrZero(inR[done + i]);
    }
    if (limiter)
    {
      // Keep the last latency's worth of input, so a bypass continues without a jump.
      mBypassDelayL.Push(l, n);
      mBypassDelayR.Push(r, n);
    }
    for (int i = 0; i < n; ++i)
    {
      l[i] *= gain;
      r[i] = stereo ? r[i] * gain : 0.0 * gain;
    }
    if (limiter)
      mTruePeakLimiter.ProcessBlock(l, r, l, r, n);
    const double* m = mono ? mChunkSilence.data() : r;
    switch (mode)
    {
      case kMeasureEBUIL:
      case kMeasureEBUSLMax: mEBUMeter.ProcessBlock(l, m, n); break;
      case kMeasureRMSIL:
      case kMeasureRMSSLMax:
        for (int i = 0; i < n; ++i)
          mRMSMeter.Process(l[i], m[i]);
        break;
      case kMeasureDialog: mDialogMeter.ProcessBlock(l, m, n); break;
      default: break;  // not measuring
    }
    for (int i = 0; i < n; ++i)
    {
      outL[done + i] = l[i];
      if (stereo)
        outR[done + i] = r[i];
      else if (nOut != 1)
        outR[done + i] = l[i];  // one input on two outputs: both carry the processed signal
    }
    done += n;
  }
}

void IExtPDCHandler::ApplyLatencyChange(Vantrel3& plugin, int32_t latencySamples)
{
  // The host re-reads the latency from inside SetLatency; nothing else needs excluding here.
  if (plugin.GetHost() != kHostNotIdentified)
    plugin.SetLatency(latencySamples);
}
VANTREL_NAMESPACE_END

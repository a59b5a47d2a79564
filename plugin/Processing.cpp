#include <algorithm>
#include <cmath>

#include "plugin/Vantrel3.h"

// Audio path. Until the signal-processing objects are wired in, audio passes through unchanged
// and the plug-in reports no latency.
VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr double kMsToSeconds = 0.001;
} // namespace

void Vantrel3::InitDsp()
{
  mMeasuring = false;
  mMeterIntervalMs = kMeterIntervalMs;
  mMeterSampleCount = 0;
  mMeterIntervalSamples = static_cast<int32_t>(mMeterIntervalMs * kMsToSeconds * mDspSampleRate);
  mLatency = 0;
}

void Vantrel3::OnReset()
{
  std::lock_guard<std::recursive_mutex> lock(mAudioLock);
  const double rate = GetSampleRate();
  const int blockSize = GetBlockSize();
  // A NaN on either side counts as a change.
  if (!(rate == mDspSampleRate) || blockSize != mDspBlockSize)
  {
    mDspSampleRate = rate;
    mDspBlockSize = blockSize;
    InitDsp();
    mPendingLatency = mLatency.load();
    if (mLatency != GetLatency())
      ApplyLatencyChange(*this, mLatency);
  }
}

void Vantrel3::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
  std::lock_guard<std::recursive_mutex> lock(mAudioLock);
  if (GetHost() == kHostProtools && mPendingLatency != GetLatency())
    ApplyLatencyChange(*this, mPendingLatency);
  ProcessSamples(inputs, outputs, nFrames, NInChansConnected(), NOutChansConnected());
  mMeterSampleCount += nFrames;
  if (mMeterIntervalSamples > 0 && mMeterSampleCount >= mMeterIntervalSamples)
  {
    mMeterSampleCount %= mMeterIntervalSamples;
    mMeterDirty = true;
  }
}

void Vantrel3::ProcessSamples(double** inputs, double** outputs, int nFrames, int nIn, int nOut)
{
  const double* inL = inputs[0];
  const double* inR = nIn == 1 ? inputs[0] : inputs[1];
  double* outL = outputs[0];
  double* outR = nOut == 1 ? outputs[0] : outputs[1];
  const bool stereo = nIn != 1 && nOut != 1;
  for (int i = 0; i < nFrames; ++i)
  {
    const double l = inL[i];
    const double r = inR[i];
    outL[i] = l;
    if (stereo)
      outR[i] = r;
  }
}

void IExtPDCHandler::ApplyLatencyChange(Vantrel3& plugin, int32_t latencySamples)
{
  if (plugin.GetHost() != kHostNotIdentified)
    plugin.SetLatency(latencySamples);
}
VANTREL_NAMESPACE_END

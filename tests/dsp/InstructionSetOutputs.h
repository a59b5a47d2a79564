#pragma once
// The bytes the DSP gives on a fixed input: the limiter's output, meters and envelopes, the EBU
// meter's windows and integrator, and the dialogue meter's reading, at 48 and 96 kHz, after
// every block of a varying size. The same program built over the DSP that picks its instruction
// set at run time and over the DSP built for the baseline x86-64 alone must give the same bytes.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/EBULoudnessMeter.h"
#include "dsp/TruePeakLimiter.h"

namespace vantrel::test
{
inline std::vector<uint8_t> DspOutputs()
{
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const auto& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(value));
  };
  const int kBlockSizes[] = {512, 1000, 3, 4096, 257, 1};
  for (double rate : {48000.0, 96000.0})
  {
    auto limiter = std::make_unique<TruePeakLimiter>();
    auto ebu = std::make_unique<EBULoudnessMeter>();
    auto dialog = std::make_unique<DialogLoudnessMeter>();
    limiter->Init(rate);
    limiter->SetParams(0.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    ebu->Init(rate);
    dialog->Init(rate, 3000.0);
    // Tones and noise, loud for a second in every five (the limiter works, its envelopes hold
    // and release), 9 seconds in all.
    uint32_t noise = 1;
    std::vector<double> left(4096), right(4096);
    int64_t n = 0;
    for (int round = 0; n < static_cast<int64_t>(9.0 * rate); ++round)
    {
      const int size = kBlockSizes[round % std::size(kBlockSizes)];
      for (int i = 0; i < size; ++i, ++n)
      {
        const double t = static_cast<double>(n) / rate;
        const double level = t - 5.0 * static_cast<int>(t / 5.0) < 1.0 ? 1.6 : 0.08;
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        left[static_cast<size_t>(i)] = level * (0.6 * std::sin(2.0 * 3.141592653589793 * 220.0 * t) + 0.4 * white);
        right[static_cast<size_t>(i)] = level * (0.5 * std::sin(2.0 * 3.141592653589793 * 3500.0 * t) - 0.3 * white);
      }
      ebu->ProcessBlock(left.data(), right.data(), size);
      dialog->ProcessBlock(left.data(), right.data(), size);
      limiter->ProcessBlock(left.data(), right.data(), left.data(), right.data(), size);
      bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(left.data()),
                   reinterpret_cast<const uint8_t*>(left.data() + size));
      bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(right.data()),
                   reinterpret_cast<const uint8_t*>(right.data() + size));
      for (int slot = 0; slot < kLimiterNumMeters; ++slot)
      {
        const PeakBallistics& m = limiter->mMeters[slot];
        const HoldEnvelope& e = limiter->mEnvelopes[slot];
        put(m.mHold), put(m.mFollower1), put(m.mFollower2);
        put(e.mEnvelope), put(e.mMax), put(e.mState), put(e.mHoldCount);
      }
      put(limiter->mGainReductionL), put(limiter->mGainReductionR), put(limiter->mClipL), put(limiter->mClipR);
      put(ebu->mMomentary.mCurrent), put(ebu->mShortTerm.mCurrent), put(ebu->mShortTerm.mMaxBlock);
      put(ebu->mIntegrator.mSum);
      put(dialog->GetDialogLoudness());
    }
  }
  return bytes;
}
} // namespace vantrel::test

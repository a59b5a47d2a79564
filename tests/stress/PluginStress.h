#pragma once
// Driving the plug-in (VST3 profile unless a test picks another) through the in-process
// harness for the stress suite: set-up the way a host does it, parameters by plain value,
// block-by-block processing without allocating, and the published meter values.
#include <algorithm>
#include <memory>
#include <vector>

#include "host/harness/Harness.h"
#include "plugin/Vantrel3.h"
#include "tests/stress/StressSignals.h"

namespace stresstest
{
inline constexpr int kPluginLatency = 127;  // with the limiter on, at 48 kHz and most rates

// The latency with the limiter on at a rate: the 2x true-peak detector (above 48 kHz up to
// 96 kHz) has a longer lag, matched by a 12-sample detector delay instead of 5.
inline int PluginLatencyAt(double rate)
{
  return rate > 48000.0 && rate <= 96000.0 ? 134 : kPluginLatency;
}
inline constexpr double kTempo = 120.0;

inline vantrel::Vantrel3& Plug(vantrel::host::Harness& h)
{
  return dynamic_cast<vantrel::Vantrel3&>(h.Plugin());
}

// Host automation of a parameter by plain value.
inline void SetParam(vantrel::host::Harness& h, int paramIdx, double plain)
{
  const iplug::IParam* p = h.Plugin().GetParam(paramIdx);
  h.Automate(paramIdx, p->ToNormalized(plain));
}

// "Reset Meter" pressed and released on the editor.
inline void PressResetMeter(vantrel::host::Harness& h)
{
  for (double v : {1.0, 0.0})
    h.Plugin().SendParameterValueFromUI(vantrel::kResetMeter, h.Plugin().GetParam(vantrel::kResetMeter)->ToNormalized(v));
}

// A connected, set-up instance with the transport running, limiter and mode as given.
inline std::unique_ptr<vantrel::host::Harness> MakePlugin(double rate, int blockSize, int mode, bool limiter,
                                                          vantrel::host::Format format = vantrel::host::Format::kVST3)
{
  auto h = std::make_unique<vantrel::host::Harness>(format);
  h->Connect("Stress Host");
  h->Setup(rate, blockSize);
  h->SetTransport(kTempo, true);
  SetParam(*h, vantrel::kMeasureMode, mode);
  SetParam(*h, vantrel::kLimiter, limiter ? 1.0 : 0.0);
  h->TickIdle();  // hands a changed latency over
  return h;
}

// Processes a stereo signal in blocks whose sizes repeat the given pattern (a 0 entry is a
// zero-frame block). The output is written to out, which must be as long as in; nothing here
// allocates once out is sized.
inline void ProcessInBlocks(vantrel::host::Harness& h, const Stereo& in, Stereo& out, const std::vector<int>& sizes,
                            size_t from = 0, size_t to = static_cast<size_t>(-1))
{
  to = std::min(to, in.Size());
  size_t pos = from;
  size_t k = 0;
  while (pos < to)
  {
    const int size = sizes[k++ % sizes.size()];
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(size, 0)), to - pos));
    double* ins[2] = {const_cast<double*>(in.mL.data()) + pos, const_cast<double*>(in.mR.data()) + pos};
    double* outs[2] = {out.mL.data() + pos, out.mR.data() + pos};
    h.ProcessBlock(ins, 2, outs, 2, n);
    pos += static_cast<size_t>(n);
  }
}

inline Stereo SizedLike(const Stereo& in)
{
  Stereo out;
  out.mL.assign(in.Size(), 0.0);
  out.mR.assign(in.Size(), 0.0);
  return out;
}

// Splices stretch into base at the given frame.
inline void Splice(Stereo& base, const Stereo& stretch, size_t at)
{
  std::copy(stretch.mL.begin(), stretch.mL.end(), base.mL.begin() + static_cast<long>(at));
  std::copy(stretch.mR.begin(), stretch.mR.end(), base.mR.begin() + static_cast<long>(at));
}
} // namespace stresstest

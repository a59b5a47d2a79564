#pragma once
// Helpers for driving the VST3 profile of the plug-in through the in-process harness.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

#include "host/harness/Harness.h"
#include "plugin/Vantrel3.h"

namespace plugtest
{
using Signal = std::vector<std::vector<double>>;  // channels x frames

inline vantrel::Vantrel3& Plug(vantrel::host::Harness& h)
{
  return dynamic_cast<vantrel::Vantrel3&>(h.Plugin());
}

// A parameter change from the editor (plain value), as a control sends it.
inline void SetFromUI(vantrel::host::Harness& h, int paramIdx, double plain)
{
  const iplug::IParam* p = h.Plugin().GetParam(paramIdx);
  h.Plugin().SendParameterValueFromUI(paramIdx, p->ToNormalized(plain));
}

// Host automation of a parameter (plain value).
inline void SetFromHost(vantrel::host::Harness& h, int paramIdx, double plain)
{
  const iplug::IParam* p = h.Plugin().GetParam(paramIdx);
  h.Automate(paramIdx, p->ToNormalized(plain));
}

// A push button press and release from the editor.
inline void Press(vantrel::host::Harness& h, int paramIdx)
{
  SetFromUI(h, paramIdx, 1.0);
  SetFromUI(h, paramIdx, 0.0);
}

inline std::vector<double> Sine(double rate, double freq, double amplitude, size_t frames)
{
  std::vector<double> x(frames);
  for (size_t n = 0; n < frames; ++n)
    x[n] = amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate);
  return x;
}

inline std::vector<double> Noise(double amplitude, size_t frames, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  std::vector<double> x(frames);
  for (double& v : x)
    v = u(rng);
  return x;
}

// Gain factor of dB, computed independently of the plug-in's own conversion.
inline double GainOfDb(double db)
{
  return std::pow(10.0, db / 20.0);
}

// Runs a whole signal in blocks and returns the output.
inline Signal RunSignal(vantrel::host::Harness& h, const Signal& in, int blockSize)
{
  Signal out;
  h.Run(in, out, blockSize);
  return out;
}
} // namespace plugtest

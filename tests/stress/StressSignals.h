#pragma once
// Signals for the stress suite: the hostile inputs a host may hand a plug-in, and plain
// programme-like material to measure before and after them. Each hostile kind is a whole
// stretch of one pattern, so the meters and the limiter see it in every state they pass.
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace stresstest
{
// One stereo signal: two channels of equal length.
struct Stereo
{
  std::vector<double> mL;
  std::vector<double> mR;
  size_t Size() const { return mL.size(); }
};

enum class Hostile
{
  kNaN,              // quiet NaN on both channels
  kNaNLeftOnly,      // NaN on the left, a tone on the right
  kPlusInf,
  kMinusInf,
  kInfInTone,        // a tone with every 97th sample +inf and every 89th -inf
  kDenormal,         // the smallest subnormal, alternating sign
  kFadeToDenormal,   // a tone decaying by 1 dB per ms, deep into the subnormal range
  kSquareFullScale,  // +-1 at 1 kHz
  kDCPlusOne,
  kDCMinusOne,
  kDCPlusThousand,
  kDCMinusThousand,
  kNyquist,          // +1, -1, +1, ...
};

inline constexpr Hostile kAllHostile[] = {
  Hostile::kNaN, Hostile::kNaNLeftOnly, Hostile::kPlusInf, Hostile::kMinusInf, Hostile::kInfInTone,
  Hostile::kDenormal, Hostile::kFadeToDenormal, Hostile::kSquareFullScale, Hostile::kDCPlusOne,
  Hostile::kDCMinusOne, Hostile::kDCPlusThousand, Hostile::kDCMinusThousand, Hostile::kNyquist,
};

inline const char* HostileName(Hostile h)
{
  switch (h)
  {
    case Hostile::kNaN: return "NaN";
    case Hostile::kNaNLeftOnly: return "NaN left only";
    case Hostile::kPlusInf: return "+inf";
    case Hostile::kMinusInf: return "-inf";
    case Hostile::kInfInTone: return "inf inside a tone";
    case Hostile::kDenormal: return "subnormal";
    case Hostile::kFadeToDenormal: return "fade into subnormals";
    case Hostile::kSquareFullScale: return "full-scale square";
    case Hostile::kDCPlusOne: return "DC +1";
    case Hostile::kDCMinusOne: return "DC -1";
    case Hostile::kDCPlusThousand: return "DC +1000";
    case Hostile::kDCMinusThousand: return "DC -1000";
    case Hostile::kNyquist: return "Nyquist";
  }
  return "";
}

// True for the kinds that contain a NaN or an infinity.
inline bool IsNonFinite(Hostile h)
{
  return h == Hostile::kNaN || h == Hostile::kNaNLeftOnly || h == Hostile::kPlusInf ||
         h == Hostile::kMinusInf || h == Hostile::kInfInTone;
}

inline constexpr double kToneHz = 1000.0;
inline constexpr double kFadeDbPerMs = 1.0;

inline double Tone(double amplitude, double freqHz, double rate, size_t n)
{
  return amplitude * std::sin(2.0 * std::numbers::pi * freqHz * static_cast<double>(n) / rate);
}

inline Stereo MakeHostile(Hostile kind, double rate, size_t frames)
{
  constexpr double kNaNValue = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();
  constexpr double kToneAmplitude = 0.5;
  constexpr size_t kPlusInfPeriod = 97;
  constexpr size_t kMinusInfPeriod = 89;
  constexpr double kMsPerSecond = 1000.0;
  Stereo s;
  s.mL.resize(frames);
  s.mR.resize(frames);
  for (size_t n = 0; n < frames; ++n)
  {
    double l = 0.0;
    double r = 0.0;
    switch (kind)
    {
      case Hostile::kNaN: l = r = kNaNValue; break;
      case Hostile::kNaNLeftOnly:
        l = kNaNValue;
        r = Tone(kToneAmplitude, kToneHz, rate, n);
        break;
      case Hostile::kPlusInf: l = r = kInf; break;
      case Hostile::kMinusInf: l = r = -kInf; break;
      case Hostile::kInfInTone:
        l = r = Tone(kToneAmplitude, kToneHz, rate, n);
        if (n % kPlusInfPeriod == 0)
          l = kInf;
        if (n % kMinusInfPeriod == 0)
          r = -kInf;
        break;
      case Hostile::kDenormal: l = r = (n % 2 == 0) ? kSubnormal : -kSubnormal; break;
      case Hostile::kFadeToDenormal:
      {
        const double ms = static_cast<double>(n) * kMsPerSecond / rate;
        const double gain = std::pow(10.0, -kFadeDbPerMs * ms / 20.0);  // underflows to 0 in the end
        l = r = gain * Tone(kToneAmplitude, kToneHz, rate, n);
        break;
      }
      case Hostile::kSquareFullScale:
        l = r = std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(n) / rate) >= 0.0 ? 1.0 : -1.0;
        break;
      case Hostile::kDCPlusOne: l = r = 1.0; break;
      case Hostile::kDCMinusOne: l = r = -1.0; break;
      case Hostile::kDCPlusThousand: l = r = 1000.0; break;
      case Hostile::kDCMinusThousand: l = r = -1000.0; break;
      case Hostile::kNyquist: l = r = (n % 2 == 0) ? 1.0 : -1.0; break;
    }
    s.mL[n] = l;
    s.mR[n] = r;
  }
  return s;
}

// A steady programme: a 1 kHz tone on the left and 440 Hz on the right, both at amplitude a.
inline Stereo MakeProgramme(double amplitude, double rate, size_t frames, size_t startSample = 0)
{
  constexpr double kRightHz = 440.0;
  Stereo s;
  s.mL.resize(frames);
  s.mR.resize(frames);
  for (size_t n = 0; n < frames; ++n)
  {
    s.mL[n] = Tone(amplitude, kToneHz, rate, n + startSample);
    s.mR[n] = Tone(amplitude, kRightHz, rate, n + startSample);
  }
  return s;
}

inline size_t Frames(double seconds, double rate)
{
  return static_cast<size_t>(seconds * rate);
}
} // namespace stresstest

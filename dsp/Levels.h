#pragma once
// Level arithmetic shared by every meter and the limiter. The constants are exact: read-outs
// are rounded to 0.1, so a different last digit can move a displayed value.
#include <cmath>

inline constexpr double kSilenceDb = -144.0;         // the level of silence, in dB, LUFS or dBTP
inline constexpr double kNotComputedLufs = -141.0;   // a loudness that has not been computed yet
inline constexpr double kAbsoluteGateLufs = -70.0;   // blocks below this are not integrated
inline constexpr double kSilentPower = 4.667e-15;    // mean squares at or below this read kSilenceDb
inline constexpr double kSilentAmplitude = 6.309e-8; // amplitudes at or below this read kSilenceDb
inline constexpr double kLufsPerLnPower = 4.342944819;        // 10 / ln 10, cut after nine decimals
inline constexpr double kKWeightingOffsetDb = 0.691;           // loudness = 10 log10(power) - 0.691
inline constexpr double kDbPerLnAmplitude = 8.685889638065037; // 20 / ln 10
inline constexpr double kLnGainPerDb = 0.11512925464970228;   // ln 10 / 20

// Loudness in LUFS of a K-weighted mean square; kSilenceDb for (near) silence. A NaN power also
// reads kSilenceDb because the comparison fails.
inline double PowerToLufs(double power)
{
  return std::fabs(power) > kSilentPower ? std::log(power) * kLufsPerLnPower - kKWeightingOffsetDb
                                         : kSilenceDb;
}

// Level in dB of an amplitude; kSilenceDb at or below kSilentAmplitude.
inline double AmplitudeToDb(double amplitude)
{
  return amplitude > kSilentAmplitude ? std::log(amplitude) * kDbPerLnAmplitude : kSilenceDb;
}

// Read-out rounding to 0.1: halves go up (towards plus infinity).
inline double RoundToTenth(double value)
{
  return std::floor(value * 10.0 + 0.5) / 10.0;
}

// Gain factor of a level in dB; 0 at kSilenceDb or below.
inline double DbToGain(double db)
{
  return db > kSilenceDb ? std::exp(db * kLnGainPerDb) : 0.0;
}

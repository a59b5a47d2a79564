#include "host/offline/ReadoutText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/Levels.h"

namespace vantrel::offline
{
namespace
{
constexpr int kModeEBUIL = 0;
constexpr int kModeEBUSLMax = 1;
constexpr int kModeRMSIL = 2;
constexpr int kModeRMSSLMax = 3;
constexpr int kModeDialog = 4;

// "0.0" for exactly zero, a plus sign above it, one decimal.
std::string SignedOneDecimal(double v)
{
  if (v == 0.0)
    return "0.0";
  char text[64] = {};
  std::snprintf(text, sizeof text, v > 0.0 ? "+%.1lf" : "%.1lf", v);
  return text;
}
} // namespace

std::string SourceReadoutText(int measureMode, const Readings& r, double targetLevel)
{
  double value = 0.0;
  double floor = kSilenceDb;
  bool noData = false;
  switch (measureMode)
  {
    case kModeEBUIL:
      value = RoundToTenth(r.mEBUIntegratedLufs);
      floor = kAbsoluteGateLufs;
      noData = !r.mEBUHasData;
      break;
    case kModeEBUSLMax:
      value = r.mEBUShortTermMaxLufs;
      noData = !r.mEBUShortTermHasBlock;
      break;
    case kModeRMSIL: value = r.mRMSIntegratedDb; break;
    case kModeRMSSLMax: value = r.mRMSShortTermMaxDb; break;
    case kModeDialog:
      value = r.mDialogLufs;
      floor = kAbsoluteGateLufs;
      noData = !r.mDialogHasData;
      break;
    default: return "";
  }
  if (noData)
    return kNoDataText;
  if (std::isnan(value) || value <= floor)
    return kMinusInfinityText;
  return SignedOneDecimal(r.mShowAbsolute ? value : value - targetLevel);
}

double TruePeakDbtp(const Readings& r)
{
  const double peak = std::fabs(std::max(r.mTruePeakHoldL, r.mTruePeakHoldR));
  return AmplitudeToDb(peak);  // a NaN peak fails the comparison inside and reads -144
}

std::string TruePeakReadoutText(const Readings& r)
{
  const double t = TruePeakDbtp(r);
  if (t <= kSilenceDb)
    return kMinusInfinityText;
  return SignedOneDecimal(t);
}
} // namespace vantrel::offline

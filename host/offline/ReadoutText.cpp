/*
 * Picks each measurement mode's value, floor and no-data state from the readings and passes them
 * to the editor's LoudnessReadout. The true-peak text comes from TruePeakReadout, given both
 * channels' holds.
 */
#include "host/offline/ReadoutText.h"

#include <algorithm>
#include <cmath>

#include "dsp/Levels.h"
#include "editor/Readout.h"
#include "plugin/Params.h"

namespace vantrel::offline
{
std::string SourceReadoutText(int measureMode, const Readings& r, double targetLevel)
{
  double value = 0.0;
  // The floor is kSilenceDb unless the mode is gated; EBU IL and Dialog use the absolute gate.
  double floor = kSilenceDb;
  bool noData = false;
  switch (measureMode)
  {
    case kMeasureEBUIL:
      // Only the EBU integrated value is rounded to a tenth here; the others pass through as
      // published.
      value = RoundToTenth(r.mEBUIntegratedLufs);
      floor = kAbsoluteGateLufs;
      noData = !r.mEBUHasData;
      break;
    case kMeasureEBUSLMax:
      value = r.mEBUShortTermMaxLufs;
      noData = !r.mEBUShortTermHasBlock;
      break;
    case kMeasureRMSIL: value = r.mRMSIntegratedDb; break;
    case kMeasureRMSSLMax: value = r.mRMSShortTermMaxDb; break;
    case kMeasureDialog:
      value = r.mDialogLufs;
      floor = kAbsoluteGateLufs;
      noData = !r.mDialogHasData;
      break;
    default: return "";
  }
  return LoudnessReadout(value, floor, noData, targetLevel, r.mShowAbsolute).mText;
}

double TruePeakDbtp(const Readings& r)
{
  const double peak = std::fabs(std::max(r.mTruePeakHoldL, r.mTruePeakHoldR));
  return AmplitudeToDb(peak);  // a NaN peak fails the comparison inside and reads -144
}

std::string TruePeakReadoutText(const Readings& r)
{
  // The ceiling only colours the read-out; the text does not depend on it.
  return TruePeakReadout(r.mTruePeakHoldL, r.mTruePeakHoldR, 0.0).mText;
}
} // namespace vantrel::offline

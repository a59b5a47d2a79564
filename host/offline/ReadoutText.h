#pragma once
// The texts of the editor's two source read-outs, built from the published readings: the
// value of the current measurement mode and the output's true-peak maximum. The editor's own
// read-out formatting makes the texts; this picks each mode's value, floor and no-data state.
#include <string>

#include "host/offline/PluginAccess.h"

namespace vantrel::offline
{
// The source read-out of measureMode (0 "EBU IL" .. 4 "Dialog"); targetLevel is used when the
// read-outs are relative. An unknown mode gives an empty text.
std::string SourceReadoutText(int measureMode, const Readings& readings, double targetLevel);
// The true-peak read-out: always absolute, never rounded before printing.
std::string TruePeakReadoutText(const Readings& readings);
// The larger output true-peak hold in dBTP (-144 for silence).
double TruePeakDbtp(const Readings& readings);
} // namespace vantrel::offline

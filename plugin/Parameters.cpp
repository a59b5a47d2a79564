/*
 * Declares every host parameter's name, range, step, unit, flags and group, taking each default
 * from the current value of its plain copy (mGUIScale, mTooltips and so on). It then builds the
 * factory presets and appends the single UI-only "Fixed GUI Scale" entry, which OnParamChange
 * reads as a command.
 */
#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr double kGUIScaleMin = 0.5;
constexpr double kGUIScaleMax = 3.0;
constexpr double kGUIScaleStep = 0.01;
constexpr double kTargetLevelMin = -72.0;
constexpr double kTargetLevelMax = 0.0;
constexpr double kCeilingMin = -24.0;
constexpr double kCeilingMax = 0.0;
// Gain Match constrains its result to this range. In absolute mode, a target of -72 LUFS against a
// measured -10 LUFS asks for -62 LU and gets -60.
constexpr double kMatchGainMin = -60.0;
constexpr double kMatchGainMax = 60.0;
constexpr double kLevelStep = 0.1;
constexpr int kFixedGUIScaleDefault = 2;  // "100%"
} // namespace

void Vantrel3::InitParameters()
{
  using iplug::IParam;
  // OnParamChange drops host changes to parameters with this flag. GUI Scale, Toggle Tooltips and
  // Online Update Check therefore change only through presets, the editor or the plug-in itself.
  const int noAuto = IParam::kFlagCannotAutomate;
  const int stepped = IParam::kFlagStepped;

  GetParam(kGUIScale)->InitDouble("GUI Scale", mGUIScale, kGUIScaleMin, kGUIScaleMax, kGUIScaleStep, "", noAuto, "GUI");
  GetParam(kTooltips)->InitEnum("Toggle Tooltips", mTooltips, {"Off", "On"}, "", noAuto | stepped, "GUI");
  GetParam(kOnlineUpdateCheck)->InitEnum("Online Update Check", mAutoUpdateCheck, {"Off", "On"}, "", noAuto | stepped, "GUI");
  GetParam(kMeasureMode)->InitEnum("Measurement Mode", mMeasureMode, {"EBU IL", "EBU SL Max", "RMS IL", "RMS SL Max", "Dialog"},
                                   "", stepped, "Analyzer");
  GetParam(kTargetLevel)->InitDouble("Target Level", mTargetLevel, kTargetLevelMin, kTargetLevelMax, kLevelStep, "LUFS",
                                     IParam::kFlagsNone, "Analyzer");
  GetParam(kMatchGain)->InitDouble("Match Gain", mMatchGain, kMatchGainMin, kMatchGainMax, kLevelStep, "LU",
                                   IParam::kFlagsNone, "Processing");
  GetParam(kCeiling)->InitDouble("TP Ceiling", mCeiling, kCeilingMin, kCeilingMax, kLevelStep, "dBTP", IParam::kFlagsNone,
                                 "Processing");
  GetParam(kSync)->InitEnum("Sync Off/On", mSync, {"off", "on"}, "", stepped, "DAW");
  GetParam(kMono)->InitEnum("Mono Off/On", mMono, {"off", "on"}, "", stepped, "Processing");
  GetParam(kMatchMode)->InitEnum("MatchMode relative/absolute", mMatchMode, {"relative", "absolute"}, "", stepped,
                                 "Processing");
  GetParam(kBypass)->InitEnum("Bypass off/on", mBypass, {"off", "on"}, "", stepped, "Processing");
  GetParam(kLimiter)->InitEnum("Limiter off/on", mLimiter, {"off", "on"}, "", stepped, "Processing");
  // The two buttons: a press anywhere in a block acts, and once whichever way a host delivers it.
  const int button = stepped | IParam::kFlagMomentary;
  // Range 0..1 matches the handler's test for a press, which acts only when the stored value
  // changes to 1.
  GetParam(kResetMeter)->InitInt("Reset Meter", mResetMeter, 0, 1, "", button, "Analyzer");
  GetParam(kGainMatch)->InitInt("Gain Match", mGainMatch, 0, 1, "", button, "Analyzer");

  MakeFactoryPresets();

  // Set before the entry is pushed, because OnParamChange finds it at
  // mExtraParams[kCmdFixedGUIScale - mFirstExtraParamTag], which is index 0.
  mFirstExtraParamTag = kFirstExtraParamTag;
  auto fixedScale = std::make_unique<IParam>();
  // In the handler, entries 0 and 10 take GUI Scale's own minimum and maximum (0.5 and 3.0), and
  // entries 1 to 9 take kFixedGUIScales[entry - 1]. The default entry 2 gives kFixedGUIScales[1],
  // which is 1.0.
  fixedScale->InitEnum("Fixed GUI Scale", kFixedGUIScaleDefault,
                       {"50%", "75%", "100%", "125%", "150%", "175%", "200%", "225%", "250%", "275%", "300%"}, "", stepped,
                       "");
  mExtraParams.push_back(std::move(fixedScale));
}
VANTREL_NAMESPACE_END

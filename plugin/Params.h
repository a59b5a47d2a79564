#pragma once
#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
// Host-visible parameters, in index order.
enum EParams
{
  kGUIScale = 0,
  kTooltips = 1,
  kMeasureMode = 2,
  kSync = 3,
  kMono = 4,
  kMatchMode = 5,
  kTargetLevel = 6,
  kCeiling = 7,
  kMatchGain = 8,
  kLimiter = 9,
  kBypass = 10,
  kResetMeter = 11,
  kGainMatch = 12,
  kOnlineUpdateCheck = 13,
  kNumParams
};

// Values of "Measurement Mode".
enum EMeasureMode
{
  kMeasureEBUIL = 0,
  kMeasureEBUSLMax = 1,
  kMeasureRMSIL = 2,
  kMeasureRMSSLMax = 3,
  kMeasureDialog = 4,
  kNumMeasureModes
};

// Command numbers the editor sends through OnParamChange, above the parameter range.
enum EUICommand
{
  kCmdAbout = 15,
  kCmdCheckForUpdate = 16,
  kCmdLoadPreset = 18,
  kCmdSavePreset = 19,
  kCmdSaveAsDefault = 20,
  kCmdRescanUserPresets = 21,
  kCmdStoreWindowScale = 24,
  kCmdResetGUIScale = 25,
  kCmdSetMinGUIScale = 26,
  kCmdFixedGUIScale = 27,
};

// Tags of the editor controls the plug-in looks up.
enum EControlTags
{
  kCtrlTagPluginMenu = 1,
  kCtrlTagPresetMenu = 3,
  kCtrlTagResetButton = 7,
};

// Command number of the first UI-only parameter ("Fixed GUI Scale").
inline constexpr int kFirstExtraParamTag = kCmdFixedGUIScale;
VANTREL_NAMESPACE_END

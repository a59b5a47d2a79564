#pragma once
// Identifiers shared by the framework core, the format wrappers and the plug-in.
namespace iplug
{
// Which plug-in format an instance was built for.
enum PluginApi
{
  kApiVST2 = 0,
  kApiVST3 = 1,
  kApiAAX = 4,
};

// Where a parameter change comes from, as passed to OnParamChange.
enum ParamSource
{
  kSourceReset = 0,
  kSourceHost = 1,
  kSourcePreset = 2,
  kSourceUI = 3,
  kSourceDelegate = 4,
  kSourceRecompile = 5,
  kNumParamSources
};

// Readable names of the sources, indexed by ParamSource.
inline constexpr const char* kParamSourceNames[kNumParamSources] = {
  "Reset", "Host", "Preset", "UI", "Editor Delegate", "Recompile"};

// Host id before a host has been identified.
inline constexpr int kHostNotIdentified = -1;

// Direction of an audio bus.
enum ERoute
{
  kInput = 0,
  kOutput = 1,
};

// Interval of the framework's idle timer.
inline constexpr int kIdleTimerMs = 20;

// Longest parameter or preset name the framework keeps, without the terminating zero.
inline constexpr int kMaxPresetNameBytes = 255;
inline constexpr int kMaxHostNameBytes = 255;
} // namespace iplug

#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/EBULoudnessMeter.h"
#include "dsp/Levels.h"
#include "dsp/RMSMeter.h"
#include "dsp/TruePeakLimiter.h"
#include "dsp/ValueDelayLine.h"
#include "editor/EditorHooks.h"
#include "editor/Layout.h"
#include "platform/iplug/IPlugParameter.h"
#include "plugin/Config.h"
#include "plugin/HostId.h"
#include "plugin/IExtPDCHandler.h"
#include "plugin/IMPlugPaths.h"
#include "plugin/IXMLParameters.h"
#include "plugin/IXMLPreset.h"
#include "plugin/Params.h"
#include "plugin/PresetStore.h"

VANTREL_NAMESPACE_BEGIN
// Identity and configuration, the same in every format.
inline constexpr const char* kPluginName = "Vantrel3";
inline constexpr const char* kProductName = "Vantrel3";
inline constexpr const char* kMfrName = "Orvalis";
inline constexpr int32_t kPluginVersion = 0x00030017;  // 3.0.23
inline constexpr const char* kChannelIO = "1-1 2-2";
inline constexpr int kNumPresets = 1;
inline constexpr int kEditorWidth = 624;
inline constexpr int kEditorHeight = 500;
inline constexpr int kEditorMinWidth = 312;
inline constexpr int kEditorMaxWidth = 1248;
inline constexpr int kEditorMinHeight = 250;
inline constexpr int kEditorMaxHeight = 1000;
inline constexpr int kNumOverlays = 11;
inline constexpr double kMeterIntervalMs = 100.0;
inline constexpr const char* kDefaultPresetName = "default";
inline constexpr const char* kPresetFileExtension = ".qxs";

// The configuration handed to the format wrapper.
iplug::Config MakeConfig();

// A plain copy of the meter values the audio thread publishes.
struct MeterSnapshot
{
  double mEBUIntegratedLufs = kNotComputedLufs;  // gated integrated loudness, not rounded
  bool mEBUHasData = false;                      // the integrator has stored a block since reset
  double mEBUShortTermMaxLufs = kSilenceDb;      // "EBU SL Max", rounded to 0.1
  bool mEBUShortTermHasBlock = false;            // the short-term window has delivered a block
  double mRMSIntegratedDb = kSilenceDb;          // "RMS IL", rounded to 0.1
  double mRMSShortTermMaxDb = kSilenceDb;        // "RMS SL Max", rounded to 0.1
  double mDialogLufs = kSilenceDb;               // "Dialog", rounded to 0.1
  bool mDialogHasData = false;                   // the speech gate holds a speech block
  double mTruePeakHoldL = 0.0;                   // largest output true peak since reset, linear
  double mTruePeakHoldR = 0.0;
};

// The published meter values: written by the audio thread at the end of every block and after
// every meter reset (under the audio lock), read from any thread. Each value is a relaxed atomic
// of its own, so a reader may see one block's value beside the next block's.
struct MeterReadings
{
  void Store(const MeterSnapshot& s);
  MeterSnapshot Load() const;

  std::atomic<double> mEBUIntegratedLufs{kNotComputedLufs};
  std::atomic<bool> mEBUHasData{false};
  std::atomic<double> mEBUShortTermMaxLufs{kSilenceDb};
  std::atomic<bool> mEBUShortTermHasBlock{false};
  std::atomic<double> mRMSIntegratedDb{kSilenceDb};
  std::atomic<double> mRMSShortTermMaxDb{kSilenceDb};
  std::atomic<double> mDialogLufs{kSilenceDb};
  std::atomic<bool> mDialogHasData{false};
  std::atomic<double> mTruePeakHoldL{0.0};
  std::atomic<double> mTruePeakHoldR{0.0};
};

// What the parameter handler asks of the editor's controls, on the UI thread only. The editor's
// layout installs these; an empty one answers "nothing": no chosen path, no modifiers held, no
// draw scale (the command is then dropped), tooltips left as they are.
struct EditorQueries
{
  std::function<std::string()> mChosenPresetPath;  // the preset bar's last load or save path
  std::function<bool()> mResetShiftClick;          // the reset button is held with left button + Shift
  std::function<double()> mDrawScale;              // the editor's current draw scale
  std::function<bool()> mTooltipsEnabled;          // the editor's tooltip switch
  std::function<void(bool)> mEnableTooltips;
  std::function<void(const std::string&)> mShowMessage;  // a message box (OK) captioned with the plug-in's name
};

// The plug-in: one object per instance a host inserts.
class Vantrel3 : public Plugin, public IMPlugPaths, public IExtPDCHandler, public IXMLPreset, public IXMLParameters
{
public:
  Vantrel3();
  ~Vantrel3() override;

  // ---- Framework overrides ----
  void OnUIOpen() override;
  void OnUIClose() override;
  void OnParamChange(int paramIdx, iplug::ParamSource source, int sampleOffset) override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  void OnIdle() override;
  // A host's parameter change may arrive on its audio thread: the controls follow at the next
  // idle tick.
  void SendParameterValueFromAPI(int paramIdx, double normalizedValue) override;
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
  void OnReset() override;

  // ---- Construction helpers ----
  void InstallEditorFunctions();
  void InitParameters();
  void InitDsp();

  // ---- Audio ----
  void ProcessSamples(double** inputs, double** outputs, int nFrames, int nIn, int nOut);

  // ---- Parameter handler ----
  // Sets a parameter on the plug-in's own account: host informed, editor controls updated,
  // OnParamChange not called. Nothing happens when the host would see the value it holds.
  void SetParameterFromPlugin(int paramIdx, double value);
  // The same from a handler call that may be off the UI thread: the controls are then updated
  // by OnIdle.
  void SetParameterFromPlugin(int paramIdx, double value, bool onUIThread);

  // ---- Presets ----
  void MakeFactoryPresets();
  // Appends one factory preset: count pairs of (parameter index, value) follow; values are int
  // for enum and int parameters and double for doubles.
  void MakeFactoryPreset(const char* name, int count, ...);
  // The same into the given record instead of a new factory entry (used for mInitPreset).
  void MakeInitPreset(iplug::IPreset& record, const char* name, int count, ...);
  void CopyPresetToFirstSlot(const iplug::IPreset& record);
  bool ImportUserPreset(iplug::IPreset& record, const char* path, bool partial);

  // ---- Editor read-outs (do nothing while no editor is built) ----
  void UpdateReadouts();
  void UpdateModeOverlays();

  // ---- Published meter values (any thread) ----
  MeterSnapshot GetMeterReadings() const { return mReadings.Load(); }

  // ---- Handler helpers ----
  // The four meter resets (RMS, EBU, dialogue, limiter peak holds), then republishes, under
  // mAudioLock.
  void ResetMeters();
  // Copies the current meter values into mReadings; the caller holds mAudioLock.
  void PublishReadings();
  // Gain Match: reads the current mode's value and, when valid, sets "Match Gain" and resets
  // the meters (under mAudioLock). onUIThread: editor work may run at once.
  void RunGainMatch(bool onUIThread);
  // Re-reads the user presets from the data folder.
  void RescanUserPresets();
  // "Load preset ...": loads the file at path; a refusal is told in the editor's message box,
  // with the reason and the parameters it changed all the same.
  void LoadPresetTellingFailure(const std::string& path);
  // A message box of the editor (UI thread; nothing without one).
  void ShowEditorMessage(const std::string& text);
  // The preset name a save to path stores: the text after the last "/" or "\", up to its last
  // "." (when there is one after it), cut to at most 259 bytes at a character boundary.
  static std::string PresetNameFromPath(const char* path);
  // Requests the editor work a handler call made off the UI thread; OnIdle carries it out.
  void RequestReadoutRefresh(bool onUIThread);
  void RequestOverlayRefresh(bool onUIThread);
  void RequestControlRefresh(int paramIdx, bool onUIThread);

  // ---- Members, in declaration order ----
  double mDspSampleRate = 0.0;                  // rate InitDsp last ran for (OnReset, under mAudioLock)
  int32_t mDspBlockSize = 0;                    // block size InitDsp last ran for
  std::atomic<int32_t> mLatency{0};             // current latency of the plug-in in samples
  std::atomic<bool> mAboutRequested{false};
  std::atomic<bool> mUpdateCheckRequested{false};
  std::recursive_mutex mAudioLock;              // held by ProcessBlock and OnReset
  std::atomic<bool> mMeterDirty{false};         // raised every 100 ms of audio, consumed by OnIdle
  std::atomic<bool> mResizePending{false};
  std::atomic<double> mGUIScale{1.0};
  std::atomic<int32_t> mTooltips{1};
  std::atomic<int32_t> mAutoUpdateCheck{1};
  std::atomic<int32_t> mMeasureMode{kMeasureEBUIL};
  std::atomic<double> mTargetLevel{-23.0};
  std::atomic<double> mMatchGain{0.0};
  std::atomic<double> mCeiling{-1.0};
  std::atomic<int32_t> mShowAbsolute{1};
  std::atomic<int32_t> mSync{1};
  std::atomic<int32_t> mMono{0};
  std::atomic<int32_t> mMatchMode{0};
  std::atomic<int32_t> mLimiter{1};
  std::atomic<int32_t> mBypass{0};
  std::atomic<int32_t> mGainMatch{0};
  std::atomic<int32_t> mResetMeter{0};
  // How often the handler has reset the meters (ResetMeters) and reset the limiter (a new
  // ceiling, or switching it back on): a record for tests and diagnostics, read by nothing else.
  std::atomic<uint32_t> mMeterResets{0};
  std::atomic<uint32_t> mLimiterResets{0};
  bool mMeasuring = false;                      // audio thread (and InitDsp under mAudioLock)
  bool mLimiterRan = true;                      // the last block ran the limiter (the same)
  double mMeterIntervalMs = kMeterIntervalMs;
  int32_t mMeterIntervalSamples = 0;
  int32_t mMeterSampleCount = 0;
  // Signal processing: used under mAudioLock only (ProcessBlock, OnReset and the handler's
  // resets); other threads read the meters through mReadings.
  RMSMeter mRMSMeter;
  EBULoudnessMeter mEBUMeter;
  DialogLoudnessMeter mDialogMeter;
  TruePeakLimiter mTruePeakLimiter;
  ValueDelayLine mBypassDelayL;                 // the last latency's worth of input while the limiter runs
  ValueDelayLine mBypassDelayR;
  // The samples of one pass of ProcessSamples (audio thread): the processed left and right
  // channels, and what the meters take as their right channel.
  static constexpr int kProcessChunk = TruePeakLimiter::kBlockChunk;
  std::array<double, kProcessChunk> mChunkL{};
  std::array<double, kProcessChunk> mChunkR{};
  std::array<double, kProcessChunk> mChunkSilence{};  // stays 0: the mono meters' right channel
  MeterReadings mReadings;
  std::atomic<int32_t> mLimiterLatency{0};      // the limiter's latency query, as of InitDsp
  // Editor work requested off the UI thread, carried out by OnIdle while the editor is open.
  std::atomic<bool> mReadoutRefreshPending{false};
  std::atomic<bool> mOverlayRefreshPending{false};
  std::atomic<uint32_t> mControlRefreshMask{0};  // bit i: send parameter i's value to its controls
  EditorQueries mEditorQueries;
  std::array<int32_t, kNumOverlays> mOverlayCtrlIdx{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  TextStyle mReadoutText;
  int32_t mSourceLoudnessCtrlIdx = -1;
  int32_t mSourceTruePeakCtrlIdx = -1;
  int32_t mUpdateIconCtrlIdx = -1;
  std::vector<std::unique_ptr<iplug::IParam>> mExtraParams;  // UI-only parameters
  int32_t mFirstExtraParamTag = -1;
  std::atomic<bool> mGUIBuilt{false};
  PresetStore mPresets;
  bool mUseOwnPresetStore = true;
  const int* mPresetParamList = nullptr;
  std::atomic<bool> mUIOpen{false};
};

// Constructs one instance under the process-wide creation lock; the caller owns it.
Plugin* CreatePluginInstance();
VANTREL_NAMESPACE_END

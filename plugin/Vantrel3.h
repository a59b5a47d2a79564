#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "editor/EditorHooks.h"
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
  // OnParamChange not called.
  void SetParameterFromPlugin(int paramIdx, double value);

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
  bool mMeasuring = false;                      // audio thread (and InitDsp under mAudioLock)
  double mMeterIntervalMs = kMeterIntervalMs;
  int32_t mMeterIntervalSamples = 0;
  int32_t mMeterSampleCount = 0;
  // The signal-processing members go here, in this order, once their classes are in:
  // mRMSMeter (RMSMeter), mEBUMeter (EBULoudnessMeter), mDialogMeter (DialogLoudnessMeter),
  // mTruePeakLimiter (TruePeakLimiter), mBypassDelayL and mBypassDelayR (ValueDelayLine).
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

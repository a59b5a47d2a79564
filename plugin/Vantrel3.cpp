#include "plugin/Vantrel3.h"

#include <string>

#include "platform/os/FileSystem.h"

VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr double kReadoutFontSize = 14.0;
constexpr const char* kReadoutFont = "Roboto-Regular";
constexpr IColor kOpaqueBlack{255, 0, 0, 0};
constexpr IColor kOpaqueWhite{255, 255, 255, 255};
} // namespace

iplug::Config MakeConfig()
{
  iplug::Config config;
  config.nParams = kNumParams;
  config.nPresets = kNumPresets;
  config.channelIOStr = kChannelIO;
  config.pluginName = kPluginName;
  config.productName = kProductName;
  config.mfrName = kMfrName;
  config.vendorVersion = kPluginVersion;
  config.uniqueID = iplug::FourCharCode("Ov53");
  config.mfrID = iplug::FourCharCode("Orvl");
  config.latency = 0;
  config.plugDoesMidiIn = false;
  config.plugDoesMidiOut = false;
  config.plugDoesMPE = false;
  config.plugDoesChunks = true;
  config.plugType = 0;
  config.plugHasUI = true;
  config.plugWidth = kEditorWidth;
  config.plugHeight = kEditorHeight;
  config.plugMinWidth = kEditorMinWidth;
  config.plugMaxWidth = kEditorMaxWidth;
  config.plugMinHeight = kEditorMinHeight;
  config.plugMaxHeight = kEditorMaxHeight;
  config.plugHostResize = false;
  config.bundleID = "";
  return config;
}

Vantrel3::Vantrel3()
  : Plugin(MakeConfig())  // 1. parameters, one preset slot, processor state
{
  // The host-name mapping the framework uses when a host connects.
  SetHostIdFunction(&HostIdFromName);

  // 2.-5. The mixins, the lock and the members start from their declared initial values.
  mReadoutText.mFont = kReadoutFont;
  mReadoutText.mSize = kReadoutFontSize;
  mReadoutText.mColor = kOpaqueBlack;
  mReadoutText.mTextEntryBGColor = kOpaqueWhite;
  mReadoutText.mTextEntryFGColor = kOpaqueBlack;
  mReadoutText.mAngle = 0.0;
  mReadoutText.mAlign = TextAlign::kCenter;
  mReadoutText.mVAlign = TextVAlign::kMiddle;

  // 6. Folders, then the preset tables.
  mPlugin = this;
  InitPluginPaths();
  mUseOwnPresetStore = true;
  mPresetParamList = PresetParamList;
  mParamList = PresetParamList;
  mPartialPresets = true;
  mAcceptedNames = kAcceptedPluginNames;
  mAcceptForeignNames = true;

  // 7. The settings file may switch the editor off.
  if (ReadHasUIFromIni() == 0)
    SetHasUI(false);

  // 8. Processor state.
  mDspSampleRate = GetSampleRate();
  mLatency = GetLatency();
  mDspBlockSize = GetBlockSize();
  mAboutRequested = false;
  mUpdateCheckRequested = false;
  mMeterDirty = false;

  // 9. Parameter defaults into the plain members.
  mMeasureMode = kMeasureEBUIL;
  mTargetLevel = -23.0;
  mMatchGain = 0.0;
  mCeiling = -1.0;
  mShowAbsolute = 1;
  mSync = 1;
  mMono = 0;
  mMatchMode = 0;
  mLimiter = 1;
  mBypass = 0;
  mGainMatch = 0;
  mResetMeter = 0;

  // 10.-11.
  InitDsp();
  InitParameters();

  // 12. The user's default preset, when the format folder is known (a stand-in host applies it
  // itself, only when asked).
  if (!mFormatFolder.empty() && os::GetUserDataPolicy().mApplyUserDefaults)
    _LoadPresetXML(*this, DefaultPresetPath().c_str(), nullptr, true, false);

  // 13.-14.
  if (const iplug::IParam* scale = GetParam(kGUIScale))
    mGUIScale = scale->Value();
  InstallEditorFunctions();
}

Vantrel3::~Vantrel3()
{
  // No timer tick may reach a half-destroyed object.
  StopIdleTimer();
  mExtraParams.clear();
  mPresets.mFactoryPresets.clear();
  mPresets.mUserPresets.clear();
  mPresets.mInitPreset.mChunk.Clear();
}

void Vantrel3::OnUIOpen()
{
  for (int i = 0; i < kNumParams; ++i)
    if (const iplug::IParam* param = GetParam(i))
      SendParameterValueFromDelegate(i, param->GetNormalized(), true);
  // The read-outs show what the meters hold at the first idle tick, also when no audio runs
  // (a host that stops processing with its transport raises no meter flag).
  mReadoutRefreshPending = true;
  mUIOpen = true;
}

void Vantrel3::OnUIClose()
{
  mUIOpen = false;
}

void Vantrel3::InstallEditorFunctions()
{
  mMakeGraphicsFunc = [this]() { return MakeEditorGraphics(*this, static_cast<float>(mGUIScale.load())); };
  mLayoutFunc = [this](iplug::igraphics::IGraphics* graphics) { LayoutUI(*this, graphics); };
}

Plugin* CreatePluginInstance()
{
  std::lock_guard<std::mutex> lock(iplug::PluginCreationMutex());
  return new Vantrel3();
}
VANTREL_NAMESPACE_END

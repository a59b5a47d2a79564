#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/TextCodec.h"
#include "plugin/ParamFollow.h"
#include "plugin/Vantrel3.h"

// The parameter and command handler: plain copies for the audio thread, meter resets, the
// limiter's ceiling, Gain Match, the editor's commands and the latency hand-over that follows
// every accepted call. Resets and new ceilings take mAudioLock so they never overlap a block;
// the plain copies are stored without a lock; editor work asked for off the UI thread is left
// to OnIdle.
VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr double kResetGUIScale = 1.0;
constexpr size_t kPresetNameBufferBytes = 260;  // the name keeps at most 259 bytes
constexpr const char* kPresetFileMarker = ".qxs";
// Values this close (as a fraction of the parameter's range) are the same value, whatever
// precision a host passed them through.
constexpr double kSameValueFraction = 1e-6;
// Editor scales closer than this are the same scale (0.02 pixels at 3 x 624 points), whatever
// float or double rounding lies between them.
constexpr double kSameGUIScale = 1e-5;

// "GUI Scale" for each entry of "Fixed GUI Scale" between its first and last (50% .. 300%).
constexpr double kFixedGUIScales[] = {0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75};
constexpr int kFixedGUIScaleMinIndex = 0;
constexpr int kFixedGUIScaleMaxIndex = 10;

// Hosts that take a changed latency during the parameter change itself.
bool TakesLatencyAtOnce(int host, iplug::PluginApi api)
{
  switch (host)
  {
    case kHostFLStudio:
    case kHostLogicPro:
    case kHostGarageband:
    case kHostStudioOne:
    case kHostWaveform:
    case kHostSadie: return true;
    case kHostAbletonLive: return api == iplug::kApiVST2;
    default: return false;
  }
}
} // namespace

void Vantrel3::OnParamChange(int paramIdx, iplug::ParamSource source, int /*sampleOffset*/)
{
  // Only reset, host, preset and editor changes are taken (negative values read as large).
  if (static_cast<unsigned>(source) > static_cast<unsigned>(iplug::kSourceUI))
    return;
  const bool isParam = paramIdx >= 0 && paramIdx < kNumParams;
  if (source == iplug::kSourceHost)
  {
    // Hosts reach parameters only, and only those that may be automated.
    const iplug::IParam* param = isParam ? GetParam(paramIdx) : nullptr;
    if (!param || !param->GetCanAutomate())
      return;
  }
  // Editor edits and commands arrive on the UI thread; every other source may not.
  const bool onUIThread = source == iplug::kSourceUI;
  // The editor's context is looked at on the UI thread only.
  const bool editor = onUIThread && GetUI() != nullptr;

  const iplug::IParam* param = isParam ? GetParam(paramIdx) : nullptr;
  switch (paramIdx)
  {
    case kGUIScale:
      if (FollowParam(mGUIScale, *param, AsIs))
        mResizePending = true;
      break;
    case kTooltips:
      if (FollowParam(mTooltips, *param, AsInt))
      {
        if (editor)
        {
          const bool wanted = mTooltips.load() > 0;
          if (mEditorQueries.mTooltipsEnabled && mEditorQueries.mEnableTooltips &&
              mEditorQueries.mTooltipsEnabled() != wanted)
            mEditorQueries.mEnableTooltips(wanted);
        }
        else if (!onUIThread)
        {
          mOverlayRefreshPending = true;  // the overlay refresh applies the tooltip setting
        }
      }
      break;
    case kMeasureMode:
      TakeChanges(mMeasureMode, *param, SameInt, [&](int32_t) {
        ResetMeters();
        RequestReadoutRefresh(onUIThread);
        RequestOverlayRefresh(onUIThread);
      });
      break;
    case kSync: FollowParam(mSync, *param, AsInt); break;
    case kMono: FollowParam(mMono, *param, AsInt); break;
    case kMatchMode: FollowParam(mMatchMode, *param, AsInt); break;
    case kLimiter:
      // The first block that runs the limiter again clears what it held from before (ProcessSamples).
      FollowParam(mLimiter, *param, AsInt);
      break;
    case kBypass: FollowParam(mBypass, *param, AsInt); break;
    case kTargetLevel: FollowParam(mTargetLevel, *param, AsIs); break;
    case kCeiling:
      // An unchanged ceiling keeps the limiter (and mCeiling) exactly as they are.
      TakeChanges(mCeiling, *param, SameCeiling, [&](double) {
        std::lock_guard<std::recursive_mutex> lock(mAudioLock);
        // Of changes taken on two threads at once, the last one's ceiling is the one that stays.
        const double ceiling = mCeiling.load();
        mTruePeakLimiter.SetParams(0.0, ceiling, ceiling, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
        mTruePeakLimiter.Reset();
        mLimiterResets.fetch_add(1, std::memory_order_relaxed);
        PublishReadings();
      });
      break;
    case kMatchGain: FollowParam(mMatchGain, *param, AsIs); break;
    case kResetMeter:
      // A press acts on its change to 1; the release only records the 0.
      TakeChanges(mResetMeter, *param, SameInt, [&](int32_t pressed) {
        if (pressed != 1)
          return;
        ResetMeters();
        RequestReadoutRefresh(onUIThread);
        // Shift+click on the reset button also clears the match gain.
        if (editor && mEditorQueries.mResetShiftClick && mEditorQueries.mResetShiftClick())
        {
          SetParameterFromPlugin(kMatchGain, 0.0, onUIThread);
          FollowParam(mMatchGain, *GetParam(kMatchGain), AsIs);
        }
      });
      break;
    case kGainMatch:
      TakeChanges(mGainMatch, *param, SameInt, [&](int32_t pressed) {
        if (pressed == 1)
          RunGainMatch(onUIThread);
      });
      break;
    case kOnlineUpdateCheck: mAutoUpdateCheck = 0; break;
    case kCmdAbout:
      if (editor)
        mAboutRequested = true;  // a request still pending is not repeated
      break;
    case kCmdCheckForUpdate:
      if (editor)
        mUpdateCheckRequested = true;
      break;
    case kCmdLoadPreset:
      if (editor && mEditorQueries.mChosenPresetPath)
      {
        const std::string path = mEditorQueries.mChosenPresetPath();
        if (!path.empty())
          LoadPresetTellingFailure(path);
      }
      break;
    case kCmdSavePreset:
      if (editor && mEditorQueries.mChosenPresetPath)
      {
        const std::string path = mEditorQueries.mChosenPresetPath();
        std::string why;
        if (!path.empty())
        {
          MakePluginFolders();
          if (!SavePresetXML(*this, path.c_str(), PresetNameFromPath(path.c_str()).c_str(), &why))
            ShowEditorMessage("Cannot save the preset to " + path + ": " + why + ".");
        }
      }
      break;
    case kCmdSaveAsDefault:
      if (editor)
      {
        MakePluginFolders();
        std::string why;
        if (!SaveDefaultPresetXML(*this, mFormatFolder, &why))
          ShowEditorMessage("Cannot save the default preset" +
                            (mFormatFolder.empty() ? std::string() : " to " + DefaultPresetPath()) + ": " + why + ".");
      }
      break;
    case kCmdRescanUserPresets:
      if (editor)
        RescanUserPresets();
      break;
    case kCmdStoreWindowScale:
      if (editor && mEditorQueries.mDrawScale)
      {
        // The editor draws at a float scale made from a value the host may hold in float too:
        // a "GUI Scale" that differs from it by such rounding is that scale already.
        const double drawn = mEditorQueries.mDrawScale();
        const double held = GetParam(kGUIScale)->Value();
        mGUIScale = std::abs(drawn - held) < kSameGUIScale ? held : drawn;
        SetParameterFromPlugin(kGUIScale, mGUIScale.load(), onUIThread);
      }
      break;
    case kCmdResetGUIScale:
      mGUIScale = kResetGUIScale;
      SetParameterFromPlugin(kGUIScale, kResetGUIScale, onUIThread);
      mResizePending = true;
      break;
    case kCmdSetMinGUIScale:
    {
      const double scale = GetParam(kGUIScale)->GetMin();
      mGUIScale = scale;
      SetParameterFromPlugin(kGUIScale, scale, onUIThread);
      mResizePending = true;
      break;
    }
    case kCmdFixedGUIScale:
    {
      const iplug::IParam* scaleParam = GetParam(kGUIScale);
      const size_t extra = static_cast<size_t>(kCmdFixedGUIScale - mFirstExtraParamTag);
      const int n = extra < mExtraParams.size() && mExtraParams[extra] ? mExtraParams[extra]->Int() : -1;
      double scale = scaleParam->GetDefault();
      if (n == kFixedGUIScaleMinIndex)
        scale = scaleParam->GetMin();
      else if (n == kFixedGUIScaleMaxIndex)
        scale = scaleParam->GetMax();
      else if (n > kFixedGUIScaleMinIndex && n < kFixedGUIScaleMaxIndex)
        scale = kFixedGUIScales[n - 1];
      mGUIScale = scale;
      SetParameterFromPlugin(kGUIScale, scale, onUIThread);
      mResizePending = true;
      break;
    }
    default: break;  // other numbers only update the latency
  }

  // Latency update after every accepted call, following the limiter switch as its copy does:
  // a call that read the switch before another thread changed it stores again.
  int32_t latency = 0;
  for (;;)
  {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const int32_t limiter = mLimiter.load();
    latency = limiter == 1 ? mLimiterLatency.load() : 0;
    mLatency = latency;
    mPendingLatency = latency;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (mLimiter.load() == limiter)
      break;
  }
  if (GetHost() != kHostNotIdentified && TakesLatencyAtOnce(GetHost(), GetAPI()) && latency != GetLatency())
    ApplyLatencyChange(*this, latency);
}

void Vantrel3::ResetMeters()
{
  std::lock_guard<std::recursive_mutex> lock(mAudioLock);
  mRMSMeter.Reset();
  mEBUMeter.Reset();
  mDialogMeter.Reset();
  mTruePeakLimiter.ResetMeters();
  mMeterResets.fetch_add(1, std::memory_order_relaxed);
  PublishReadings();
}

void Vantrel3::RunGainMatch(bool onUIThread)
{
  double gain = 0.0;
  {
    std::lock_guard<std::recursive_mutex> lock(mAudioLock);
    double measured = kSilenceDb;
    bool valid = false;
    switch (mMeasureMode.load())
    {
      case kMeasureEBUIL:
        measured = RoundToTenth(mEBUMeter.mIntegrator.mIntegratedLufs);
        valid = mEBUMeter.mIntegrator.HasData() && measured > kAbsoluteGateLufs;
        break;
      case kMeasureEBUSLMax:
        measured = mEBUMeter.GetShortTermMax();
        valid = mEBUMeter.mShortTerm.mHasBlock != 0 && measured > kSilenceDb;
        break;
      case kMeasureRMSIL:
        measured = mRMSMeter.GetIntegrated();
        valid = measured > kSilenceDb;
        break;
      case kMeasureRMSSLMax:
        measured = mRMSMeter.GetShortTermMax();
        valid = measured > kSilenceDb;
        break;
      case kMeasureDialog:
        measured = mDialogMeter.GetDialogLoudness();
        valid = mDialogMeter.mGate.HasData() && measured > kAbsoluteGateLufs;
        break;
      default: break;
    }
    if (!valid)
      return;
    // The meters measure after the match gain: relative mode adds the correction to the
    // current gain, absolute mode replaces it.
    const double current = mMatchMode.load() == 0 ? mMatchGain.load() : 0.0;
    gain = GetParam(kMatchGain)->Constrain(mTargetLevel.load() - (measured - current));
    // The new gain and the meter reset take effect together with the reading they come from: a
    // match that follows finds the meters empty, never this reading beside the new gain.
    mMatchGain = gain;
    ResetMeters();
  }
  // The host is told outside the audio lock.
  SetParameterFromPlugin(kMatchGain, gain, onUIThread);
  FollowParam(mMatchGain, *GetParam(kMatchGain), AsIs);
  RequestReadoutRefresh(onUIThread);
}

void Vantrel3::SetParameterFromPlugin(int paramIdx, double value)
{
  SetParameterFromPlugin(paramIdx, value, true);
}

void Vantrel3::SetParameterFromPlugin(int paramIdx, double value, bool onUIThread)
{
  iplug::IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  // Only a real change is set and reported: the value the parameter would take (clamped,
  // stepped), compared as the host holds it. A NaN leaves the parameter as it is.
  const double plain = param->Constrain(value);
  if (HostHoldsAsOne(*param, plain, param->Value()))
    return;
  param->SetNormalized(param->ToNormalized(plain));
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  RequestControlRefresh(paramIdx, onUIThread);
}

void Vantrel3::LoadPresetTellingFailure(const std::string& path)
{
  std::vector<double> before(static_cast<size_t>(NParams()));
  for (int i = 0; i < NParams(); ++i)
    before[static_cast<size_t>(i)] = GetParam(i)->Value();
  std::string why;
  if (_LoadPresetXML(*this, path.c_str(), nullptr, false, false, &why))
    return;
  // The refused load has changed parameters all the same (and told the host): say which.
  std::vector<std::string> changed;
  bool allDefaults = true;
  for (int i = 0; i < NParams(); ++i)
  {
    const iplug::IParam* param = GetParam(i);
    if (HostHoldsAsOne(*param, param->Value(), before[static_cast<size_t>(i)]))
      continue;
    changed.push_back(param->GetName());
    // A host may have sent the value back through its own (normalised) precision meanwhile.
    const double tolerance = kSameValueFraction * (param->GetMax() - param->GetMin());
    allDefaults = allDefaults && std::abs(param->Value() - param->GetDefault()) <= tolerance;
  }
  std::string text = "Cannot load the preset from " + path + ": " + why + ".";
  if (!changed.empty())
  {
    std::string names;
    for (size_t i = 0; i < changed.size(); ++i)
      names += (i == 0 ? "" : i + 1 == changed.size() ? " and " : ", ") + changed[i];
    const bool one = changed.size() == 1;
    if (allDefaults)
      text += " " + names + (one ? " was set to its default." : " were set to their defaults.");
    else
      text += " " + names + (one ? " was" : " were") + " changed before the file was refused.";
  }
  ShowEditorMessage(text);
}

void Vantrel3::ShowEditorMessage(const std::string& text)
{
  if (mEditorQueries.mShowMessage)
    mEditorQueries.mShowMessage(text);
}

std::string Vantrel3::PresetNameFromPath(const char* path)
{
  if (!path)
    return std::string();
  const std::string p(path);
  const size_t slash = p.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = p.find_last_of('.');
  const size_t end = dot != std::string::npos && dot > start ? dot : p.size();
  const std::string name = p.substr(start, end - start);
  return name.substr(0, os::Utf8PrefixLength(name, kPresetNameBufferBytes - 1));
}

void Vantrel3::RescanUserPresets()
{
  mPresets.mUserPresets.clear();
  if (mDataFolder.empty())
    return;
  // Names come back as UTF-8, sorted by byte order.
  for (const std::string& name : os::ListDirectory(mDataFolder))
  {
    if (name.find(kPresetFileMarker) == std::string::npos)
      continue;
    const std::string path = os::JoinPath(mDataFolder, name);
    if (!os::IsRegularFile(path) || !_LoadPresetXML(*this, path.c_str(), nullptr, false, true))
      continue;
    auto record = std::make_unique<iplug::IPreset>();
    ImportUserPreset(*record, path.c_str(), mPresets.mLoadingPreset.load());
    mPresets.mUserPresets.push_back(std::move(record));
  }
}
VANTREL_NAMESPACE_END

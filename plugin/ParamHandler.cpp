#include "plugin/Vantrel3.h"

// Parameter handler. For now it only copies plain values into the members the audio thread
// reads; meter resets, Gain Match, commands and latency hand-over arrive with the processing.
VANTREL_NAMESPACE_BEGIN
void Vantrel3::OnParamChange(int paramIdx, iplug::ParamSource source, int /*sampleOffset*/)
{
  if (static_cast<unsigned>(source) > static_cast<unsigned>(iplug::kSourceUI))
    return;
  const iplug::IParam* param = GetParam(paramIdx);
  if (source == iplug::kSourceHost && param && !param->GetCanAutomate())
    return;
  if (param)
  {
    const double v = param->Value();
    switch (paramIdx)
    {
      case kGUIScale:
        if (v != mGUIScale)
        {
          mGUIScale = v;
          mResizePending = true;
        }
        break;
      case kTooltips: mTooltips = static_cast<int32_t>(v); break;
      case kMeasureMode: mMeasureMode = static_cast<int32_t>(v); break;
      case kSync: mSync = static_cast<int32_t>(v); break;
      case kMono: mMono = static_cast<int32_t>(v); break;
      case kMatchMode: mMatchMode = static_cast<int32_t>(v); break;
      case kTargetLevel: mTargetLevel = v; break;
      case kCeiling: mCeiling = v; break;
      case kMatchGain: mMatchGain = v; break;
      case kLimiter: mLimiter = static_cast<int32_t>(v); break;
      case kBypass: mBypass = static_cast<int32_t>(v); break;
      case kResetMeter: mResetMeter = static_cast<int32_t>(v); break;
      case kGainMatch: mGainMatch = static_cast<int32_t>(v); break;
      case kOnlineUpdateCheck: mAutoUpdateCheck = 0; break;
      default: break;
    }
  }
  mPendingLatency = mLatency.load();
}

void Vantrel3::SetParameterFromPlugin(int paramIdx, double value)
{
  iplug::IParam* param = GetParam(paramIdx);
  if (!param || param->Value() == value)
    return;
  param->SetNormalized(param->ToNormalized(value));
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  SendParameterValueFromDelegate(paramIdx, param->Value(), false);
}
VANTREL_NAMESPACE_END

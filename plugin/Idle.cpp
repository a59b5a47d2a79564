#include "plugin/Vantrel3.h"

// Idle handler, every 20 ms on the UI thread: hands a pending latency to the host (Pro Tools
// gets it at the next audio block instead) and, while the editor is open, carries out the
// editor work that other threads requested.
VANTREL_NAMESPACE_BEGIN
static_assert(kNumParams <= 32, "one bit of mControlRefreshMask per parameter");

void Vantrel3::OnIdle()
{
  const int host = GetHost();
  const int32_t pending = mPendingLatency.load();
  if (host != kHostNotIdentified && host != kHostProtools && pending != GetLatency())
    ApplyLatencyChange(*this, pending);

  if (!mUIOpen.load())
    return;

  // Editor work asked for off the UI thread; each flag is cleared before its work is done.
  if (mReadoutRefreshPending.exchange(false))
    UpdateReadouts();
  if (mOverlayRefreshPending.exchange(false))
    UpdateModeOverlays();
  const uint32_t controls = mControlRefreshMask.exchange(0);
  for (int i = 0; i < kNumParams; ++i)
    if ((controls & (1u << i)) != 0)
      SendParameterValueFromDelegate(i, GetParam(i)->Value(), false);

  if (mMeterDirty.exchange(false))
    UpdateReadouts();
}

void Vantrel3::RequestReadoutRefresh(bool onUIThread)
{
  if (onUIThread)
    UpdateReadouts();
  else
    mReadoutRefreshPending = true;
}

void Vantrel3::RequestOverlayRefresh(bool onUIThread)
{
  if (onUIThread)
    UpdateModeOverlays();
  else
    mOverlayRefreshPending = true;
}

void Vantrel3::RequestControlRefresh(int paramIdx, bool onUIThread)
{
  const iplug::IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  if (onUIThread)
    SendParameterValueFromDelegate(paramIdx, param->Value(), false);
  else
    mControlRefreshMask.fetch_or(1u << paramIdx);
}
VANTREL_NAMESPACE_END

#include "plugin/Vantrel3.h"

#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IPopupMenuControl.h"

// Idle handler, every 20 ms on the UI thread: hands a pending latency to the host (Pro Tools
// gets it at the next audio block instead) and, while the editor is open, carries out the
// editor work that other threads and handlers requested. Each request flag is cleared before
// its work is done, so a request made meanwhile waits for the next tick.
VANTREL_NAMESPACE_BEGIN
static_assert(kNumParams <= 32, "one bit of mControlRefreshMask per parameter");

namespace
{
namespace ig = iplug::igraphics;

// Shared by every instance of this deliverable in the process; cleared when the module loads.
std::atomic<bool> sUpdateCheckDone{false};
std::atomic<bool> sUpdateAvailable{false};  // nothing ever sets it: no update check is made

constexpr int kUpdateIconValIdx = 0;
constexpr double kIconOff = 0.0;
constexpr double kIconOn = 1.0;

// Whether the in-editor popup menu is showing (a resize waits until it has collapsed).
bool MenuShowing(const ig::IGraphics& ui)
{
  const ig::IPopupMenuControl* menu = ui.GetPopupMenuControl();
  return menu && menu->IsOpen();
}
} // namespace

void Vantrel3::OnIdle()
{
  // 1. Latency hand-over.
  const int host = GetHost();
  const int32_t pending = mPendingLatency.load();
  if (host != kHostNotIdentified && host != kHostProtools && pending != GetLatency())
    ApplyLatencyChange(*this, pending);

  // 2.
  if (!mUIOpen.load())
    return;

  // Editor work asked for by handler calls made off the UI thread.
  if (mReadoutRefreshPending.exchange(false))
    UpdateReadouts();
  if (mOverlayRefreshPending.exchange(false))
    UpdateModeOverlays();
  const uint32_t controls = mControlRefreshMask.exchange(0);
  for (int i = 0; i < kNumParams; ++i)
    if ((controls & (1u << i)) != 0)
      SendParameterValueFromDelegate(i, GetParam(i)->Value(), false);

  // The steps below use the editor's context and controls, which exist while mUIOpen is set.
  ig::IGraphics* ui = GetUI();
  if (!ui)
    return;

  // 3. Deferred resize, once no menu is showing.
  if (mResizePending.load() && !MenuShowing(*ui))
  {
    mResizePending = false;
    ui->Resize(kEditorWidth, kEditorHeight, static_cast<float>(mGUIScale.load()));
  }

  // 4. The automatic update check is only marked done: no page opens, no request is sent.
  if (mAutoUpdateCheck.load() > 0 && !sUpdateCheckDone.load())
  {
    sUpdateCheckDone = true;
    sUpdateAvailable = false;
  }

  // 5.
  if (mAboutRequested.exchange(false))
    ShowAboutBox();

  // 6.
  if (mUpdateCheckRequested.exchange(false))
    sUpdateAvailable = OpenUpdateCheckURL();

  // 7. The update icon follows the update state.
  if (ig::IControl* icon = ui->GetControl(mUpdateIconCtrlIdx))
  {
    const double value = icon->GetValue(kUpdateIconValIdx);
    const bool available = sUpdateAvailable.load();
    if (value == kIconOff && available)
    {
      icon->SetValue(kIconOn, kUpdateIconValIdx);
      icon->SetDirty(true, ig::kNoValIdx);
    }
    else if (value == kIconOn && !available)
    {
      icon->SetValue(kIconOff, kUpdateIconValIdx);
      icon->SetDirty(true, ig::kNoValIdx);
    }
  }

  // 8. Meter read-outs, once per 100 ms of processed audio.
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

void Vantrel3::SendParameterValueFromAPI(int paramIdx, double /*normalizedValue*/)
{
  // A host change is never taken to be on the UI thread (as in OnParamChange); the idle tick
  // sends the parameter's value as it is then.
  RequestControlRefresh(paramIdx, false);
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

#include "platform/iplug/IPlugAPIBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace iplug
{
namespace
{
// Hosts keep a parameter's normalised value in a session as text with this many significant
// digits (Qtractor, for one), and pass it back through the format as a 32-bit float.
constexpr int kHostStoredDigits = 6;

// Whether two normalised values are one value as a host stores it: they differ by no more than
// half a unit in the last stored digit plus the float's rounding. A value the host has sent back
// from a reopened session differs from the one it saved by that much at most.
bool WithinHostStoragePrecision(double a, double b)
{
  const double magnitude = std::max(std::abs(a), std::abs(b));
  if (magnitude == 0.0)
    return true;
  const double lastDigit = std::pow(10.0, std::floor(std::log10(magnitude)) - (kHostStoredDigits - 1));
  const double floatRounding = magnitude * std::numeric_limits<float>::epsilon();
  return std::abs(a - b) <= 0.5 * lastDigit + floatRounding;
}
} // namespace

IPlugAPIBase::IPlugAPIBase(const Config& config, PluginApi api, const char* apiName)
  : IPluginBase(config.nParams, config.nPresets)
  , mAPI(api)
  , mAPIName(apiName ? apiName : "")
{
  SetIdentity(config);
  SetHasUI(config.plugHasUI);
}

IPlugAPIBase::~IPlugAPIBase()
{
  StopIdleTimer();
}

void IPlugAPIBase::OnParamReset(ParamSource source)
{
  for (int i = 0; i < NParams(); ++i)
    OnParamChange(i, source, -1);
}

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  param->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, param->GetNormalized());
}

void IPlugAPIBase::BeginInformHostOfParamChange(int paramIdx)
{
  if (IHostLink* link = GetHostLink(); link && GetParam(paramIdx))
    link->BeginParamEdit(paramIdx);
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  if (IHostLink* link = GetHostLink(); link && GetParam(paramIdx))
    link->ParamValueChanged(paramIdx, normalizedValue);
}

void IPlugAPIBase::EndInformHostOfParamChange(int paramIdx)
{
  if (IHostLink* link = GetHostLink(); link && GetParam(paramIdx))
    link->EndParamEdit(paramIdx);
}

void IPlugAPIBase::InformHostOfAllParams()
{
  IHostLink* link = GetHostLink();
  if (!link)
    return;
  for (int i = 0; i < NParams(); ++i)
    link->ParamValueChanged(i, GetParam(i)->GetNormalized());
  link->AllParamsChanged();
}

std::vector<double> IPlugAPIBase::GetNormalizedParams() const
{
  std::vector<double> values(static_cast<size_t>(NParams()));
  for (int i = 0; i < NParams(); ++i)
    values[static_cast<size_t>(i)] = GetParam(i)->GetNormalized();
  return values;
}

void IPlugAPIBase::InformHostOfChangedParams(const std::vector<double>& normalizedBefore)
{
  const int n = std::min(NParams(), static_cast<int>(normalizedBefore.size()));
  for (int i = 0; i < n; ++i)
  {
    const double now = GetParam(i)->GetNormalized();
    const double before = normalizedBefore[static_cast<size_t>(i)];
    if (NormalizedAsHostHoldsIt(now) == NormalizedAsHostHoldsIt(before) || WithinHostStoragePrecision(now, before))
      continue;
    BeginInformHostOfParamChange(i);
    InformHostOfParamChange(i, now);
    EndInformHostOfParamChange(i);
  }
}

bool IPlugAPIBase::SetHost(const char* hostName, int version)
{
  if (GetHost() != kHostNotIdentified)
    return false;
  mHostName.clear();
  if (hostName)
  {
    size_t len = 0;
    while (len < static_cast<size_t>(kMaxHostNameBytes) && hostName[len] != '\0')
      ++len;
    mHostName.assign(hostName, len);
  }
  mHostVersion = version;
  const int id = mHostIdFunc ? mHostIdFunc(mHostName.c_str()) : 0;
  // The mapping never yields "not identified": an unknown name is final as well.
  mHost.store(id == kHostNotIdentified ? 0 : id, std::memory_order_relaxed);
  return true;
}

void IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  param->SetNormalized(normalizedValue);
  OnParamChange(paramIdx, kSourceHost, sampleOffset);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
  IParam* param = GetParam(paramIdx);
  if (!param)
    return;
  param->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  OnParamChange(paramIdx, kSourceUI, -1);
}

void IPlugAPIBase::TickIdle()
{
  std::lock_guard<std::mutex> lock(mIdleMutex);
  RunIdle();
}

void IPlugAPIBase::RunIdle()
{
  OnIdle();
  if (IHostLink* link = GetHostLink())
    link->Idle();
}

void IPlugAPIBase::StartIdleTimer()
{
  if (mIdleThread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mTimerMutex);
    mTimerStop = false;
  }
  mIdleThread = std::thread([this] { IdleThreadMain(); });
}

void IPlugAPIBase::StopIdleTimer()
{
  if (!mIdleThread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mTimerMutex);
    mTimerStop = true;
  }
  mTimerWake.notify_all();
  mIdleThread.join();
}

void IPlugAPIBase::IdleThreadMain()
{
  std::unique_lock<std::mutex> lock(mTimerMutex);
  while (!mTimerStop)
  {
    if (mTimerWake.wait_for(lock, std::chrono::milliseconds(kIdleTimerMs), [this] { return mTimerStop; }))
      break;
    if (mEditorDrivesIdle.load(std::memory_order_relaxed))
      continue;
    lock.unlock();
    {
      // Checked again under the idle lock: an editor that took the ticks over meanwhile
      // (SetEditorDrivesIdle, then one TickIdle of its own) is never ticked from here.
      std::lock_guard<std::mutex> idle(mIdleMutex);
      if (!mEditorDrivesIdle.load(std::memory_order_relaxed))
        RunIdle();
    }
    lock.lock();
  }
}
} // namespace iplug

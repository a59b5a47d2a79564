#pragma once
#include "platform/iplug/IPlugStructs.h"

namespace iplug
{
// What the framework needs from whatever hosts the plug-in: a format wrapper talking to a real
// host through its binary interface, or the in-process harness. Every method has a harmless
// default, so a link implements only what its host offers. Calls may come from any thread the
// framework is called on (the audio thread included); implementations must not block there.
class IHostLink
{
public:
  virtual ~IHostLink() = default;

  // The plug-in's latency changed; the host should read it again (SetLatency forwards here).
  virtual void LatencyChanged(int /*latencySamples*/) {}
  // A parameter edit gesture from the plug-in side (editor or plug-in code).
  virtual void BeginParamEdit(int /*paramIdx*/) {}
  virtual void ParamValueChanged(int /*paramIdx*/, double /*normalizedValue*/) {}
  virtual void EndParamEdit(int /*paramIdx*/) {}
  // Every parameter may have changed (state or preset restore); sent after the single values.
  virtual void AllParamsChanged() {}
  // Fills the transport of the coming block; false leaves the framework's last values.
  virtual bool GetTimeInfo(ITimeInfo& /*timeInfo*/) { return false; }
  // The idle timer ticked (after OnIdle, on the idle thread): a link may deliver host calls it
  // had to hold back, e.g. a restart requested while the host was inside one of its own calls.
  virtual void Idle() {}
};
} // namespace iplug

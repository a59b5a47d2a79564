#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/iplug/IHostLink.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/IPlugPluginBase.h"

namespace iplug
{
// Host traffic of a plug-in: parameter changes in both directions, host identity, the format,
// the has-editor flag and the idle timer.
class IPlugAPIBase : public IPluginBase
{
public:
  // Maps a host application's name to the plug-in's host id (never kHostNotIdentified).
  using HostIdFunc = int (*)(const char* hostName);

  IPlugAPIBase(const Config& config, PluginApi api, const char* apiName);
  ~IPlugAPIBase() override;

  // ---- Methods you implement in your plug-in class ----
  // A parameter (or a command number above the parameter range) changed. sampleOffset is -1
  // when the change does not come from the audio thread.
  virtual void OnParamChange(int /*paramIdx*/, ParamSource /*source*/, int /*sampleOffset*/) {}
  // Called by the idle timer every 20 ms (never on two threads at once).
  virtual void OnIdle() {}
  // The host set a parameter on a thread of its choosing (a VST2 host calls the record's
  // set-parameter entry from its audio thread for automation): the editor's controls bound to it
  // are to show the new value. The default updates them at once, which is only safe when the host
  // calls on the UI thread; a plug-in whose editor may be open while the host automates hands the
  // update to its UI thread instead, without allocating, locking or blocking.
  virtual void SendParameterValueFromAPI(int paramIdx, double normalizedValue)
  {
    SendParameterValueFromDelegate(paramIdx, normalizedValue, true);
  }

  // ---- Methods you can call ----
  // Calls OnParamChange(i, source, -1) for every parameter in index order.
  void OnParamReset(ParamSource source);
  // Sets a parameter from a normalised value and tells the host the value it now holds.
  // OnParamChange is not called.
  void SetParameterValue(int paramIdx, double normalizedValue);
  // Sends a parameter's value to the host (bracketed by Begin/End for an edit gesture).
  void BeginInformHostOfParamChange(int paramIdx);
  void InformHostOfParamChange(int paramIdx, double normalizedValue);
  void EndInformHostOfParamChange(int paramIdx);
  // Sends every parameter's current normalised value to the host, then "all changed".
  virtual void InformHostOfAllParams();
  // Every parameter's normalised value, in index order: taken before the plug-in changes
  // parameters of its own accord, to tell the host afterwards what changed.
  std::vector<double> GetNormalizedParams() const;
  // Tells the host of each parameter whose value, as the host holds it, differs from its entry
  // in normalizedBefore (from GetNormalizedParams), as an edit of the plug-in's own: begin, value,
  // end. Parameters the host would see unchanged are not mentioned, nor those within the precision
  // a host stores values in (6 significant digits, then a 32-bit float): a value the host sent
  // back from a reopened session is no edit when a preset gives its unrounded form.
  void InformHostOfChangedParams(const std::vector<double>& normalizedBefore);
  // The plug-in has applied a preset of its own accord (from its editor): the host learns the
  // values it now holds. normalizedBefore as for InformHostOfChangedParams. By default every
  // value and "all changed" (InformHostOfAllParams); a format whose hosts record only edits
  // overrides it.
  virtual void InformHostOfAppliedPreset(const std::vector<double>& /*normalizedBefore*/) { InformHostOfAllParams(); }
  // A normalised value as the host stores it (the format's precision): two values that give the
  // same result here are the same value to the host.
  virtual double NormalizedAsHostHoldsIt(double normalizedValue) const { return normalizedValue; }
  // Whether the host holds the parameter at one value for both plain values: their normalised
  // forms are compared in the format's precision. A difference below it is no change to tell.
  bool HostHoldsAsOne(const IParam& param, double plainA, double plainB) const
  {
    return NormalizedAsHostHoldsIt(param.ToNormalized(plainA)) == NormalizedAsHostHoldsIt(param.ToNormalized(plainB));
  }

  int GetHost() const { return mHost.load(std::memory_order_relaxed); }
  const char* GetHostName() const { return mHostName.c_str(); }
  int GetHostVersion() const { return mHostVersion; }
  PluginApi GetAPI() const { return mAPI; }
  const char* GetAPIStr() const { return mAPIName; }
  bool HasUI() const { return mHasUI.load(std::memory_order_relaxed); }
  void SetHasUI(bool hasUI) { mHasUI.store(hasUI, std::memory_order_relaxed); }
  // Installs the plug-in's host-name mapping used by SetHost (until then every name gives 0).
  void SetHostIdFunction(HostIdFunc func) { mHostIdFunc = func; }

  // ---- Methods called by the API class ----
  // Identifies the host once: while the host id is still kHostNotIdentified, stores the name
  // (at most 255 bytes) and version and sets the id from the host-name mapping. Returns whether
  // it did.
  bool SetHost(const char* hostName, int version);
  // The host changed a parameter (normalised value): set it, then OnParamChange with kSourceHost.
  void SetParameterValueFromHost(int paramIdx, double normalizedValue, int sampleOffset);
  // An editor control changed a parameter: set it, tell the host, then OnParamChange(kSourceUI).
  void SendParameterValueFromUI(int paramIdx, double normalizedValue);
  void BeginInformHostOfParamChangeFromUI(int paramIdx) { BeginInformHostOfParamChange(paramIdx); }
  void EndInformHostOfParamChangeFromUI(int paramIdx) { EndInformHostOfParamChange(paramIdx); }
  // A command from the plug-in's own controls (a number above the parameter range).
  void SendCommandFromUI(int command) { OnParamChange(command, kSourceUI, -1); }

  // The idle timer. TickIdle runs OnIdle once (tests and editor run loops call it). The timer
  // thread is started only when a format wrapper asks; it ticks every 20 ms while no editor
  // drives the ticks. A wrapper that starts it must stop it before the plug-in is destroyed.
  void TickIdle();
  void StartIdleTimer();
  void StopIdleTimer();
  bool IdleTimerRunning() const { return mIdleThread.joinable(); }
  // While set, the timer thread leaves the ticks to the editor's run loop. An editor taking
  // the ticks over sets it, then calls TickIdle once: after that no timer tick is running or
  // will run until it is cleared.
  void SetEditorDrivesIdle(bool editorDrives) { mEditorDrivesIdle.store(editorDrives, std::memory_order_relaxed); }

  // The host link the framework reports to (a format wrapper or the harness). Null: no host.
  void SetHostLink(IHostLink* link) { mHostLink.store(link, std::memory_order_relaxed); }
  IHostLink* GetHostLink() const { return mHostLink.load(std::memory_order_relaxed); }

private:
  void IdleThreadMain();
  void RunIdle();  // OnIdle and the host link's idle; the caller holds mIdleMutex

  PluginApi mAPI = kApiVST3;
  const char* mAPIName = "";
  std::atomic<int> mHost{kHostNotIdentified};
  std::string mHostName;
  int mHostVersion = 0;
  HostIdFunc mHostIdFunc = nullptr;
  std::atomic<bool> mHasUI{false};
  std::atomic<IHostLink*> mHostLink{nullptr};

  std::mutex mIdleMutex;                 // OnIdle never runs on two threads at once
  std::mutex mTimerMutex;                // guards the timer thread's stop flag
  std::condition_variable mTimerWake;
  bool mTimerStop = false;
  std::thread mIdleThread;
  std::atomic<bool> mEditorDrivesIdle{false};
};
} // namespace iplug

#pragma once
// The plug-in in its VST3 wrapper under the test host, processing 64-bit stereo blocks of a
// steady tone; the plug-in object stays reachable for what the host cannot see. Used by the
// tests of a host's values reaching the plug-in by the controller and by the process call.
#include <memory>
#include <utility>
#include <vector>

#include "plugin/Factory.h"
#include "plugin/Vantrel3.h"
#include "plugin/wrappers/Vantrel3VST3.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/vst3/TestHost.h"

namespace hostrig
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// 750 Hz fits a whole number of times into 64 samples, so every block carries the same power
// and a steady reading; a peak of P dB in both channels reads P dB "RMS IL".
constexpr double kToneHz = 750.0;

struct Rig
{
  Rig()
  {
    using namespace hostabi;
    std::unique_ptr<iplug::IPlugVST3> owned(vantrel::vst3::CreatePluginInstance());
    plugin = dynamic_cast<vantrel::Vantrel3*>(owned.get());
    auto* wrapper = new vantrel::Vantrel3VST3(std::move(owned), iplug::vst3::ClassDescription{});
    void* component = nullptr;
    wrapper->queryInterface(kComponent.Ptr(), &component);
    wrapper->release();
    host = std::make_unique<testhost::Instance>(component, "Qtractor");
    host->C().activateBus(host->mComponent, kAudio, kIn, 0, 1);
    host->C().activateBus(host->mComponent, kAudio, kOut, 0, 1);
    ok = plugin && host->Ok() && host->Setup(kSample64, kRate, kBlock) == kOk && host->Activate(true) == kOk;
  }
  ~Rig()
  {
    if (host && host->Ok())
      host->Activate(false);
  }

  double Normalized(int idx, double plain)
  {
    return host->E().plainParamToNormalized(host->mController, host->ParamId(idx), plain);
  }
  // The controller's side of a change.
  void SetController(int idx, double normalized)
  {
    host->E().setParamNormalized(host->mController, host->ParamId(idx), normalized);
  }
  // One block of the tone (frames long, at most kBlock) with the given changes queued for it.
  void Process(testhost::ParamChanges* changes, int frames = kBlock)
  {
    std::vector<double> l = plugtest::Sine(kRate, kToneHz, plugtest::GainOfDb(tonePeakDb), static_cast<size_t>(frames));
    std::vector<double> r = l;
    host->Process(hostabi::kSample64, l, r, changes);
  }
  // One block with one change at offset 0 (none when idx < 0).
  void ProcessTone(int idx = -1, double normalized = 0.0, int frames = kBlock)
  {
    testhost::ParamChanges changes;
    if (idx >= 0)
      changes.Add(host->ParamId(idx), 0, normalized);
    Process(idx >= 0 ? &changes : nullptr, frames);
  }
  // Both of the host's ways, one after the other.
  void SetBothWays(int idx, double plain)
  {
    const double normalized = Normalized(idx, plain);
    SetController(idx, normalized);
    ProcessTone(idx, normalized);
  }
  double Value(int idx) const { return plugin->GetParam(idx)->Value(); }

  vantrel::Vantrel3* plugin = nullptr;
  std::unique_ptr<testhost::Instance> host;
  bool ok = false;
  double tonePeakDb = -12.0;
};
} // namespace hostrig

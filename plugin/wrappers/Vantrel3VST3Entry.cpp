// The VST 3 deliverable's entry points: the factory and the Linux module entry and exit.
#include <memory>

#include "plugin/Factory.h"
#include "plugin/IMPlugPaths.h"
#include "plugin/Vantrel3.h"
#include "plugin/wrappers/Vantrel3VST3.h"

namespace {
namespace v3 = iplug::vst3;

constexpr const char* kMakerEmail = "support@orvalis.example";

const v3::ClassDescription kClassDescription{
  "Fx|Mastering",           // sub-categories
  "",                       // class vendor: the factory's vendor applies
  "VST 3.6.13",             // SDK version text
  vantrel::vst3::kMakerWebHost,
  kMakerEmail,
  v3::kSimpleModeSupported,
};

// One instance per call; construction runs under the process-wide creation lock.
v3::IPlugVST3Wrapper* CreateInstance()
{
  std::unique_ptr<iplug::IPlugVST3> plug(vantrel::vst3::CreatePluginInstance());
  if (!plug)
    return nullptr;
  return new vantrel::Vantrel3VST3(std::move(plug), kClassDescription);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) v3::IPluginFactory* GetPluginFactory()
{
  static v3::IPlugVST3Factory factory(vantrel::vst3::MakeConfig(), kClassDescription, &CreateInstance);
  return &factory;
}

// Linux hosts call these around the module's life; there is nothing to set up or tear down.
__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
  return true;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
  return true;
}

} // extern "C"

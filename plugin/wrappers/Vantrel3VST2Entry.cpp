#include <algorithm>
#include <memory>

#include "plugin/Vantrel3.h"
#include "plugin/wrappers/Vantrel3VST2.h"

namespace
{
// Name of a preset slot that the entry fills with the current state.
constexpr const char* kEmptySlotName = "Empty";
} // namespace

// The module's only export: one plug-in instance per call. Construction runs under the
// process-wide creation lock (CreatePluginInstance); null when no object could be made. There is
// deliberately no "main" entry: it would cut the host callback to 32 bits on a 64-bit host.
extern "C" __attribute__((visibility("default"))) ::vst2::Effect* VSTPluginMain(::vst2::HostCallback host)
{
  try
  {
    std::unique_ptr<iplug::IPlugVST2> plug(vantrel::vst2::CreatePluginInstance());
    if (!plug)
      return nullptr;
#if !VANTREL_VST2_EDITOR
    // No graphics layer in this build: no drawing context can be made, so the host is offered
    // no editor window.
    plug->SetHasUI(false);
#endif
    // Every slot still uninitialised takes the current state, one slot per pass.
    for (int pass = 0; pass < plug->NPresets(); ++pass)
    {
      for (int i = 0; i < plug->NPresets(); ++i)
      {
        iplug::IPreset* preset = plug->GetPreset(i);
        if (preset->mInitialized)
          continue;
        preset->mInitialized = true;
        preset->SetName(kEmptySlotName);
        preset->mChunk.Clear();
        plug->SerializeState(preset->mChunk);
        break;
      }
    }
    auto* wrapper = new vantrel::Vantrel3Vst2Wrapper(std::move(plug), vantrel::vst2::MakeConfig(), host);
    ::vst2::Effect* effect = wrapper->GetEffect();
    effect->mNumPrograms = std::max(effect->mNumPrograms, 1);
    return effect;
  }
  catch (...)
  {
    return nullptr;  // nothing may cross the C interface
  }
}

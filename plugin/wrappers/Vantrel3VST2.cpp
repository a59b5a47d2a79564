#include "plugin/wrappers/Vantrel3VST2.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "plugin/HostId.h"
#include "plugin/Vantrel3.h"

namespace vantrel
{
namespace
{
// Name of a preset slot that the entry fills with the current state.
constexpr const char* kEmptySlotName = "Empty";
} // namespace

intptr_t Vantrel3Vst2Wrapper::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  // 1. The has-editor bit follows the has-UI flag before the opcode is looked at.
  ::vst2::Effect& effect = *GetEffect();
  if (Plug().HasUI())
    effect.mFlags |= ::vst2::kFlagHasEditor;
  else
    effect.mFlags &= ~::vst2::kFlagHasEditor;

  switch (opcode)
  {
    case ::vst2::kEffEditKeyDown:
    case ::vst2::kEffEditKeyUp:
      // 2. Reaper gives the editor only the space key; other keys stay with the host.
      if (Plug().GetHost() == kHostReaper && value != ::vst2::kVKeySpace)
        return 0;
      break;
    case ::vst2::kEffVendorSpecific:
      // 3. The gain-reduction query: 0 dB while the wrapper bypasses.
      if (index == kGainReductionVendor)
      {
        if (value != kGainReductionQuery || !ptr)
          return 0;
        const float db = Plug().GetBypassed() ? 0.f : static_cast<float>(Plug().GetGainReductionDb());
        std::memcpy(ptr, &db, sizeof(db));
        return 1;
      }
      break;
    case ::vst2::kEffCanDo:
      // 4. Hosts that ask may read the gain reduction through the query above.
      if (ptr && std::strncmp(static_cast<const char*>(ptr), "supportsGainReductionInfo", 26) == 0)
        return 1;
      break;
    default:
      break;
  }
  return Vst2Wrapper::Dispatch(opcode, index, value, ptr, opt);
}
} // namespace vantrel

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
        preset->SetName(vantrel::kEmptySlotName);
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

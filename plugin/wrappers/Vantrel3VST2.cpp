#include "plugin/wrappers/Vantrel3VST2.h"

#include <atomic>
#include <cstring>

#include "plugin/HostId.h"

namespace vantrel
{
intptr_t Vantrel3Vst2Wrapper::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  // 1. The has-editor bit follows the has-UI flag before the opcode is looked at.
  // Host threads may call at once; each call writes the whole bit from the same flag.
  std::atomic_ref<int32_t> flags(GetEffect()->mFlags);
  if (Plug().HasUI())
    flags.fetch_or(::vst2::kFlagHasEditor, std::memory_order_relaxed);
  else
    flags.fetch_and(~::vst2::kFlagHasEditor, std::memory_order_relaxed);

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

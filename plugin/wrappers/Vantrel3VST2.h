#pragma once
// The VST2 deliverable's dispatcher: the framework's VST2 dispatcher with four changes.
//  1. The record's has-editor bit follows the plug-in's has-UI flag on every call.
//  2. In Reaper the editor receives only the space key.
//  3. The vendor-specific "PreS"/"GRdB" query answers the gain reduction in dB.
//  4. effCanDo answers 1 for "supportsGainReductionInfo".
#include <cstdint>
#include <memory>

#include "platform/iplug/IPlugConfig.h"
#include "platform/iplug/vst2/Vst2Wrapper.h"

namespace vantrel
{
class Vantrel3Vst2Wrapper : public iplug::Vst2Wrapper
{
public:
  // effVendorSpecific index and value of the gain-reduction query ("PreS", "GRdB").
  static constexpr int32_t kGainReductionVendor = 0x50726553;
  static constexpr intptr_t kGainReductionQuery = 0x47526442;

  Vantrel3Vst2Wrapper(std::unique_ptr<iplug::IPlugVST2> plug, const iplug::Config& config,
                      ::vst2::HostCallback host)
    : Vst2Wrapper(std::move(plug), config, host)
  {
  }

  intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
};
} // namespace vantrel

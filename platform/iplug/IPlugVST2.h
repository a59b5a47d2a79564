#pragma once
#include <vector>

#include "platform/iplug/IPlugCore.h"

namespace iplug
{
// The VST2 format wrapper's framework side: fixes the format id and name. The binary interface
// to real hosts drives it through the core's "called by the API class" methods.
class IPlugVST2 : public IPlugCore
{
public:
  explicit IPlugVST2(const Config& config)
    : IPlugCore(config, kApiVST2, "VST2")
  {
  }

  // A VST2 host holds parameter values as 32-bit floats.
  double NormalizedAsHostHoldsIt(double normalizedValue) const override
  {
    return static_cast<double>(static_cast<float>(normalizedValue));
  }

  // A VST2 host is only asked to refresh its display; it reads the values itself.
  void InformHostOfAllParams() override
  {
    if (IHostLink* link = GetHostLink())
      link->AllParamsChanged();
  }

  // A VST2 host records a value it did not set only when it comes as an edit (a display refresh
  // alone leaves its own copy, which it saves and sends back on reopening, at the old value):
  // each changed parameter is reported as one, then the display is refreshed.
  void InformHostOfAppliedPreset(const std::vector<double>& normalizedBefore) override
  {
    InformHostOfChangedParams(normalizedBefore);
    InformHostOfAllParams();
  }
};
} // namespace iplug

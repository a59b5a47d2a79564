#pragma once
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
};
} // namespace iplug

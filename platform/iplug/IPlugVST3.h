#pragma once
#include "platform/iplug/IPlugCore.h"

namespace iplug
{
// The VST3 format wrapper's framework side: fixes the format id and name. The binary interface
// to real hosts drives it through the core's "called by the API class" methods.
class IPlugVST3 : public IPlugCore
{
public:
  explicit IPlugVST3(const Config& config)
    : IPlugCore(config, kApiVST3, "VST3")
  {
  }
};
} // namespace iplug

#pragma once
#include "platform/iplug/IPlugCore.h"

namespace iplug
{
// The AAX format wrapper's framework side: fixes the format id and name. The binary interface
// to real hosts drives it through the core's "called by the API class" methods.
class IPlugAAX : public IPlugCore
{
public:
  explicit IPlugAAX(const Config& config)
    : IPlugCore(config, kApiAAX, "AAX")
  {
  }

  // The AAX host is always Pro Tools: at connection the host name is "ProTools", version 0.
  static constexpr const char* kAAXHostName = "ProTools";
  void ConnectHost(const char* /*hostName*/, int /*hostVersion*/) override { IPlugCore::ConnectHost(kAAXHostName, 0); }
};
} // namespace iplug

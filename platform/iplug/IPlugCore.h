#pragma once
#include <mutex>

#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugProcessor.h"

namespace iplug
{
// The framework core every format wrapper derives from: host traffic plus the processor. A
// format's binary-interface layer drives a plug-in only through the public "called by the API
// class" methods of these bases and reports back through one IHostLink.
class IPlugCore : public IPlugAPIBase, public IPlugProcessor
{
public:
  IPlugCore(const Config& config, PluginApi api, const char* apiName)
    : IPlugAPIBase(config, api, apiName)
    , IPlugProcessor(config)
  {
  }

  // ---- Methods called by the API class ----
  // Connects the host side (null disconnects). Latency, parameter edits and transport queries
  // go to link from now on.
  void AttachHost(IHostLink* link)
  {
    SetHostLink(link);
    SetProcessorHostLink(link);
  }
  // The host connects: identify it by name (once), then pass every parameter through
  // OnParamChange with kSourceReset.
  virtual void ConnectHost(const char* hostName, int hostVersion)
  {
    SetHost(hostName, hostVersion);
    OnParamReset(kSourceReset);
  }
  // Processing set-up: rate and block size, then OnReset. A rate outside the supported range
  // changes nothing (false).
  bool SetupProcessing(double sampleRate, int blockSize)
  {
    if (!SetSampleRate(sampleRate))
      return false;
    SetBlockSize(blockSize);
    OnReset();
    return true;
  }
};

// The one process-wide lock held while a plug-in instance is constructed.
std::mutex& PluginCreationMutex();
} // namespace iplug

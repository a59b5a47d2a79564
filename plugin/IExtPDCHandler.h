#pragma once
#include <atomic>
#include <cstdint>

#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
class Vantrel3;

// Latency waiting to be handed to the host, and the hand-over itself.
class IExtPDCHandler
{
public:
  // Hands latencySamples to the host once one has been identified.
  void ApplyLatencyChange(Vantrel3& plugin, int32_t latencySamples);

  std::atomic<int32_t> mPendingLatency{0};
};
VANTREL_NAMESPACE_END

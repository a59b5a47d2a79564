/*
 * Exports the module's entry points with no plug-in behind them. The three describing and factory
 * calls null their out-pointer when given one and answer not supported. Start-up and shut-down
 * keep a shared count that decides whether the module may be unloaded. The host pointer is never
 * read.
 */
#include "platform/iplug/aax/AcfEntry.h"

#include <atomic>

using namespace vantrel::aax;

namespace
{
// Start-ups not yet matched by a shut-down. Hosts may call from several threads.
std::atomic<int> gStartups{0};
} // namespace

VANTREL_ACF_EXPORT AcfResult ACFRegisterPlugin(AcfHost* /*host*/, AcfPluginDefinition** definition)
{
  if (definition)
    *definition = nullptr;
  return kAcfErrorNotSupported;
}

VANTREL_ACF_EXPORT AcfResult ACFRegisterComponent(AcfHost* /*host*/, uint32_t /*index*/,
                                                  AcfComponentDefinition** definition)
{
  if (definition)
    *definition = nullptr;
  return kAcfErrorNotSupported;
}

VANTREL_ACF_EXPORT AcfResult ACFGetClassFactory(AcfHost* /*host*/, const AcfUid* /*classId*/,
                                                const AcfUid* /*interfaceId*/, void** factory)
{
  if (factory)
    *factory = nullptr;
  return kAcfErrorNotSupported;
}

VANTREL_ACF_EXPORT AcfResult ACFCanUnloadNow(AcfHost* /*host*/)
{
  return gStartups.load(std::memory_order_relaxed) == 0 ? kAcfOk : kAcfFalse;
}

VANTREL_ACF_EXPORT AcfResult ACFStartup(AcfHost* /*host*/)
{
  gStartups.fetch_add(1, std::memory_order_relaxed);
  return kAcfOk;
}

VANTREL_ACF_EXPORT AcfResult ACFShutdown(AcfHost* /*host*/)
{
  // The compare-exchange loop lowers the count only if no other thread changed it since it was
  // read. Two concurrent shut-downs after one start-up thus give one success and one
  // kAcfErrorUnexpected, never a negative count.
  int startups = gStartups.load(std::memory_order_relaxed);
  do
  {
    if (startups == 0)
      return kAcfErrorUnexpected;  // no start-up to match
  } while (!gStartups.compare_exchange_weak(startups, startups - 1, std::memory_order_relaxed));
  return kAcfOk;
}

VANTREL_ACF_EXPORT AcfResult ACFGetSDKVersion(uint64_t* version)
{
  if (!version)
    return kAcfErrorPointer;
  *version = kAcfModuleVersion;
  return kAcfOk;
}

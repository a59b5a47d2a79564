/*
 * Maps each Format to its build's factory and wraps the raw instance in a unique_ptr that takes
 * ownership. A value outside the three enumerators gives nullptr.
 */
#include "host/harness/Harness.h"
#include "plugin/Factory.h"

namespace vantrel::host
{
std::unique_ptr<iplug::IPlugCore> CreatePlugin(Format format)
{
  switch (format)
  {
    case Format::kVST3: return std::unique_ptr<iplug::IPlugCore>(vantrel::vst3::CreatePluginInstance());
    case Format::kVST2: return std::unique_ptr<iplug::IPlugCore>(vantrel::vst2::CreatePluginInstance());
    case Format::kAAX: return std::unique_ptr<iplug::IPlugCore>(vantrel::aax::CreatePluginInstance());
  }
  return nullptr;
}
} // namespace vantrel::host

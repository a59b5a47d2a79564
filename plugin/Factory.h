#pragma once
// The per-format factories, for code that links several profiles (the harness, the offline
// host). Each returns a new instance the caller owns, constructed under the creation lock.
#include "platform/iplug/IPlugAAX.h"
#include "platform/iplug/IPlugVST2.h"
#include "platform/iplug/IPlugVST3.h"

namespace vantrel
{
inline namespace vst3
{
iplug::IPlugVST3* CreatePluginInstance();
}
inline namespace vst2
{
iplug::IPlugVST2* CreatePluginInstance();
}
inline namespace aax
{
iplug::IPlugAAX* CreatePluginInstance();
}
} // namespace vantrel

#include "platform/iplug/IPlugCore.h"

namespace iplug
{
std::mutex& PluginCreationMutex()
{
  static std::mutex sMutex;  // thread-safe static initialisation, destroyed at process exit
  return sMutex;
}
} // namespace iplug

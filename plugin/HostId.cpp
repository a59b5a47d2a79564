#include "plugin/HostId.h"

VANTREL_NAMESPACE_BEGIN
int HostIdFromName(const char* /*hostName*/)
{
  return kHostUnknown;  // the host table is not in yet
}

void GetHostDisplayName(int /*host*/, std::string& out)
{
  out = "Unknown";
}
VANTREL_NAMESPACE_END

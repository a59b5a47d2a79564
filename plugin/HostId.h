#pragma once
#include <string>

#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
// Host ids derived from the host application's name (HostIdFromName). Only the ids the plug-in
// tests are listed so far.
enum EHost
{
  kHostNotIdentified = -1,
  kHostUnknown = 0,
  kHostReaper = 1,
  kHostProtools = 2,
  kHostFLStudio = 7,
  kHostAbletonLive = 9,
  kHostLogicPro = 21,
  kHostGarageband = 22,
  kHostStudioOne = 26,
  kHostWaveform = 38,
  kHostSadie = 45,
};

// The host id for a host application's name (fewer than 256 bytes); never kHostNotIdentified.
int HostIdFromName(const char* hostName);
// Sets out to the display name of host ("Unknown" for ids without one).
void GetHostDisplayName(int host, std::string& out);
VANTREL_NAMESPACE_END

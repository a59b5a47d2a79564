#pragma once
// How the offline host's steps report a failure: an exit code and a message, never an exception.
#include <string>

#include "host/offline/OfflineHost.h"

namespace vantrel::offline
{
inline constexpr const char* kProgramName = "vantrel3-host";

struct Failure
{
  int mCode = kExitOk;
  std::string mMessage;
};
} // namespace vantrel::offline

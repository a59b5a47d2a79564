#pragma once
// Runs the offline host in-process with its output and messages caught as text.

#include <sstream>
#include <string>
#include <vector>

#include "host/offline/OfflineHost.h"

struct RunResult
{
  int mCode = -1;
  std::string mOut;
  std::string mErr;
};

inline RunResult RunHost(const std::vector<std::string>& args)
{
  std::ostringstream out;
  std::ostringstream err;
  vantrel::offline::HostIO io;
  io.mOut = &out;
  io.mErr = &err;
  RunResult r;
  r.mCode = vantrel::offline::RunOfflineHost(args, io);
  r.mOut = out.str();
  r.mErr = err.str();
  return r;
}

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/offline/OfflineHost.h"

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  vantrel::offline::HostIO io;
  io.mOut = &std::cout;
  io.mErr = &std::cerr;
  io.mErrIsTerminal = isatty(STDERR_FILENO) != 0;
  return vantrel::offline::RunOfflineHost(args, io);
}

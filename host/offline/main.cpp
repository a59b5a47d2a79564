#include <cstdio>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include <ext/stdio_sync_filebuf.h>
#include <unistd.h>

#include "host/offline/OfflineHost.h"

int main(int argc, char** argv)
{
  // The standard output carries the host's own bytes only (the results, or the data of "-"):
  // the results go through a stream of their own onto it, and the C library's stdout, where
  // libraries print (libsndfile's ALAC encoder: "compressed frame too big"), is the standard
  // error's stream from here on.
  FILE* const results = stdout;
  stdout = stderr;
  __gnu_cxx::stdio_sync_filebuf<char> resultsBuffer(results);
  std::ostream out(&resultsBuffer);

  std::vector<std::string> args(argv + 1, argv + argc);
  vantrel::offline::HostIO io;
  io.mOut = &out;
  io.mErr = &std::cerr;
  io.mErrIsTerminal = isatty(STDERR_FILENO) != 0;
  const int code = vantrel::offline::RunOfflineHost(args, io);
  out.flush();
  return code;
}

#pragma once
// Stand-in dialog programs for the editor's dialog tests: a private PATH holding only a
// test's folder, a display variable that makes the programs worth trying, and small shell
// scripts playing zenity or kdialog.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/os/TempDir.h"

namespace vantrel::test
{
// Only the stand-ins in folder can be found, and a display seems to be there.
struct StandInDesktop
{
  explicit StandInDesktop(const std::string& folder) : mPath("PATH", folder.c_str()) {}
  ScopedEnv mPath;
  ScopedEnv mDisplay{"DISPLAY", ":99"};
};

// Writes an executable shell script named name into folder. It records its arguments, one
// a line, and its process id into name.args and name.pid, then runs body.
inline void WriteStandIn(const TempDir& bin, const std::string& name, const std::string& body)
{
  const std::string path = bin / name;
  std::ofstream out(path);
  out << "#!/bin/sh\n"
      << "echo $$ > '" << bin.Path() << "/" << name << ".pid'\n"
      << "for a in \"$@\"; do echo \"$a\"; done > '" << bin.Path() << "/" << name << ".args'\n"
      << body << "\n";
  out.close();
  ::chmod(path.c_str(), 0755);
}

} // namespace vantrel::test

#pragma once
// One plug-in instance for a fuzz run, its data folder in a fresh temporary folder so
// that no user file is read or written.
#include <cstdlib>
#include <memory>
#include <string>

#include "plugin/Vantrel3.h"

namespace vantrel::fuzz
{
inline std::string MakeTempFolder()
{
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-fuzz-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

inline Vantrel3& Instance()
{
  static const std::string folder = [] {
    const std::string f = MakeTempFolder();
    ::setenv("XDG_DATA_HOME", f.c_str(), 1);
    return f;
  }();
  static const std::unique_ptr<Vantrel3> plugin = std::make_unique<Vantrel3>();
  return *plugin;
}
} // namespace vantrel::fuzz

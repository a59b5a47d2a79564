#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace edtest
{
// Removes $DISPLAY while it lives, so that no X display can be opened.
struct NoDisplay
{
  NoDisplay()
  {
    if (const char* d = std::getenv("DISPLAY"))
      saved = d;
    unsetenv("DISPLAY");
  }
  ~NoDisplay()
  {
    if (saved)
      setenv("DISPLAY", saved->c_str(), 1);
  }
  std::optional<std::string> saved;
};
} // namespace edtest

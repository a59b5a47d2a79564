#pragma once
#include <cstdint>

namespace iplug
{
// Packs a four-character code as hosts expect it: the first character in the highest byte.
constexpr int32_t FourCharCode(const char (&code)[5])
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

// The configuration record a plug-in hands to its format wrapper's constructor.
struct Config
{
  int nParams = 0;
  int nPresets = 0;
  const char* channelIOStr = "";     // e.g. "1-1 2-2": space-separated "inputs-outputs" pairs
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int32_t vendorVersion = 0;         // major in bits 16-31, minor in 8-15, patch in 0-7
  int32_t uniqueID = 0;              // FourCharCode of the plug-in code
  int32_t mfrID = 0;                 // FourCharCode of the maker code
  int latency = 0;                   // samples, reported to the host at start
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = 0;                  // 0 effect
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  const char* bundleID = "";
};
} // namespace iplug

/*
 * Maps a host application's name to an EHost id by substring search in kHostTable, and an id back
 * to its display name; the table's shape is checked at compile time.
 */
#include "plugin/HostId.h"

#include <cstring>

VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr int kTableRows = static_cast<int>(sizeof(kHostTable) / sizeof(kHostTable[0]));
static_assert(kTableRows == kNumKnownHosts, "one row per known host");

// Every id from 1 to 60 appears in the table.
constexpr bool EveryIdListed()
{
  // Together with the row count, this proves each id appears exactly once.
  for (int id = 1; id <= kNumKnownHosts; ++id)
  {
    bool found = false;
    for (const HostTableRow& row : kHostTable)
      found = found || row.mHost == id;
    if (!found)
      return false;
  }
  return true;
}
static_assert(EveryIdListed(), "the host table misses an id");

constexpr char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

int HostIdFromName(const char* hostName)
{
  if (!hostName)
    return kHostUnknown;
  char lowered[kMaxHostNameMatchBytes + 1] = {};
  int n = 0;
  for (; n < kMaxHostNameMatchBytes && hostName[n] != '\0'; ++n)
    lowered[n] = LowerAscii(hostName[n]);
  lowered[n] = '\0';
  // Table order settles overlaps: "wavelab elements 11" meets the "wavelab elements" row before
  // "wavelab", and "vst live" is tested before "live".
  for (const HostTableRow& row : kHostTable)
    if (std::strstr(lowered, row.mSubstring) != nullptr ||
        (row.mSecondSubstring != nullptr && std::strstr(lowered, row.mSecondSubstring) != nullptr))
      return row.mHost;
  return kHostUnknown;
}

void GetHostDisplayName(int host, std::string& out)
{
  for (const HostTableRow& row : kHostTable)
  {
    if (row.mHost == host)
    {
      out = row.mDisplayName;
      return;
    }
  }
  out = "Unknown";
}
VANTREL_NAMESPACE_END

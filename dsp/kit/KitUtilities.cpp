/*
 * Two small free functions: the free space of a sample ring, and a scan for the first empty text.
 */
#include "dsp/kit/KitUtilities.h"

namespace vantrel::kit
{
int32_t SpeechRingFreeSpace(const SampleRing& ring) { return ring.mCapacity - ring.Filled(); }

const char* FindFirstEmptyString(const char* const* list)
{
  if (!list)
    return nullptr;
  for (; *list; ++list)
    if ((*list)[0] == '\0')
      return *list;
  return nullptr;
}
} // namespace vantrel::kit

#pragma once
// Two small routines that stand beside the kit's transforms.
#include "dsp/SpeechSampleRing.h"

#include <cstdint>

namespace vantrel::kit
{
// Free places in the speech detector's input ring: its capacity minus its fill.
int32_t SpeechRingFreeSpace(const SampleRing& ring);

// Walks a null-terminated list of texts and returns the first one that is empty; null when
// every text has content or the list is null or empty.
const char* FindFirstEmptyString(const char* const* list);
} // namespace vantrel::kit

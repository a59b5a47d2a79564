/*
 * Allocates, zeroes, copies and frees sets of per-channel double arrays; the caller keeps the
 * channel and frame counts and must pass FreeChannelBuffers the same channel count the set was
 * made with.
 */
#include "dsp/kit/ChannelBuffers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace vantrel::kit
{
namespace
{
// The largest array of doubles the allocator could ever hand out; anything bigger is refused
// before it reaches the allocator, so a size never wraps round to a short buffer.
constexpr uint64_t kMaxFramesPerChannel =
  static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(double);
} // namespace

double** AllocChannelBuffers(uint64_t frames, int32_t channels)
{
  // A negative count would become a huge size_t in the casts below, so it is refused here.
  if (channels < 0 || frames > kMaxFramesPerChannel)
    return nullptr;

  double** set = new (std::nothrow) double*[static_cast<size_t>(channels)];
  if (!set)
    return nullptr;
  for (int32_t c = 0; c < channels; ++c)
  {
    set[c] = new (std::nothrow) double[static_cast<size_t>(frames)];
    if (!set[c])
    {
      // Only channels 0..c-1 hold allocations and the entries from c on are uninitialised, so
      // exactly c is passed.
      FreeChannelBuffers(set, c);
      return nullptr;
    }
  }
  return set;
}

void ClearChannelBuffers(double** set, int32_t frames, int32_t channels)
{
  if (!set || frames <= 0)
    return;
  for (int32_t c = 0; c < channels; ++c)
    if (set[c])
      std::fill(set[c], set[c] + frames, 0.0);
}

void CopyChannelBuffer(const double* source, double* destination, int32_t frames, int32_t frameOffset)
{
  if (!source || !destination || frames <= 0 || frameOffset < 0)
    return;
  // memmove, not memcpy, so source and destination may overlap. The offset moves only the
  // destination: 4 frames at offset 2 write destination[2..5].
  std::memmove(destination + frameOffset, source, static_cast<size_t>(frames) * sizeof(double));
}

void CopyChannelBuffers(double* const* source, double* const* destination, int32_t frames,
                        int32_t channels, int32_t frameOffset)
{
  if (!source || !destination)
    return;
  for (int32_t c = 0; c < channels; ++c)
    CopyChannelBuffer(source[c], destination[c], frames, frameOffset);
}

void FreeChannelBuffers(double** set, int32_t channels)
{
  if (!set)
    return;
  for (int32_t c = 0; c < channels; ++c)
    delete[] set[c];
  delete[] set;
}
} // namespace vantrel::kit

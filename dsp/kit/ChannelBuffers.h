#pragma once
// Sets of channel buffers: an array of channel pointers, each to an array of frames doubles.
// Neither the channel count nor the frame count is stored with a set; every routine takes
// them as arguments.
#include <cstdint>

namespace vantrel::kit
{
// Returns a new set of `channels` arrays of `frames` doubles each (contents undefined), or
// null when the request is invalid (negative channel count, a size that does not fit in
// memory) or cannot be met. Nothing is left allocated when it fails. Channels 0 gives an
// empty pointer array. Release the set with FreeChannelBuffers.
double** AllocChannelBuffers(uint64_t frames, int32_t channels);

// Sets `frames` doubles of each of the first `channels` channels to 0.0; null channels are skipped.
void ClearChannelBuffers(double** set, int32_t frames, int32_t channels);

// Copies `frames` doubles from each source channel into the destination channel, writing from
// position `frameOffset` on (the destination must hold frameOffset + frames values). A channel
// whose source or destination pointer is null is skipped.
void CopyChannelBuffers(double* const* source, double* const* destination, int32_t frames,
                        int32_t channels, int32_t frameOffset);

// The same for one channel.
void CopyChannelBuffer(const double* source, double* destination, int32_t frames, int32_t frameOffset);

// Frees each of the first `channels` arrays and then the pointer array; a null set is ignored.
void FreeChannelBuffers(double** set, int32_t channels);
} // namespace vantrel::kit

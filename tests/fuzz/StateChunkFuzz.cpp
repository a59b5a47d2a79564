// Feeds arbitrary bytes to the state reader: the first byte picks the partial flag and a
// start position, the rest is the chunk. The reader must never crash, read outside the
// chunk or return a position it cannot justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  vantrel::Vantrel3& plugin = vantrel::fuzz::Instance();
  const uint8_t control = data[0];
  iplug::IByteChunk chunk;
  chunk.PutBytes(data + 1, static_cast<int>(size - 1));
  constexpr int kStartChoices = 8;
  const int start = (control & 0x7F) % kStartChoices == 0 ? 0 : (control & 0x7F) % (chunk.Size() + 1);
  plugin.mPresets.mLoadingPreset = (control & 0x80) != 0;
  const int end = plugin.UnserializeState(chunk, start);
  plugin.mPresets.mLoadingPreset = false;
  // A chunk that ends before its framing says fails, so no position lies past the chunk;
  // never below -1 unless the start itself was.
  if (end < -1 || end > chunk.Size())
    std::abort();
  return 0;
}

/*
 * Writes and reads the RIFF-style framing that StateChunk.h lays out, around the parameter
 * document. Append writes the header words with zero size placeholders, lets the payload writer
 * add the length word and the text, then writes the real sizes in place and adds pad bytes. Read
 * checks tags, versions and sizes in a fixed order before it hands the text position to the
 * payload reader. SerializeState and UnserializeState connect this framing to the XML parameter
 * functions.
 */
#include "plugin/StateChunk.h"

#include <cstring>
#include <limits>

#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
namespace statechunk
{
namespace
{
constexpr int kTagBytes = 4;

void PutTag(iplug::IByteChunk& chunk, const char (&tag)[kTagBytes]) { chunk.PutBytes(tag, kTagBytes); }

// pos must lie inside bytes already written; Append only overwrites its own placeholders.
void PokeWord(iplug::IByteChunk& chunk, int pos, int32_t value)
{
  std::memcpy(chunk.GetData() + pos, &value, sizeof value);
}

void PadToEven(iplug::IByteChunk& chunk, int64_t size)
{
  // An odd size gets one zero byte, keeping the next chunk at an even offset.
  if (size % 2 != 0)
  {
    const uint8_t zero = 0;
    chunk.Put(&zero);
  }
}

// Whether `bytes` bytes start at pos inside the chunk (64-bit arithmetic, no overflow).
bool Holds(const iplug::IByteChunk& chunk, int64_t pos, int64_t bytes)
{
  // With 64-bit arithmetic, pos + bytes cannot overflow for int positions and 32-bit sizes.
  return pos >= 0 && pos + bytes <= chunk.Size();
}

bool TagAt(const iplug::IByteChunk& chunk, int64_t pos, const char (&tag)[kTagBytes])
{
  return Holds(chunk, pos, kTagBytes) && std::memcmp(chunk.GetData() + pos, tag, kTagBytes) == 0;
}

// Reads without checking bounds; Read calls Holds for these words before calling it.
uint32_t WordAt(const iplug::IByteChunk& chunk, int64_t pos)
{
  uint32_t value = 0;
  std::memcpy(&value, chunk.GetData() + pos, sizeof value);
  return value;
}
} // namespace

bool Append(iplug::IByteChunk& chunk, const std::function<bool(iplug::IByteChunk&)>& writePayload)
{
  // Offsets below are relative to start, so a chunk can be appended after existing content.
  const int start = chunk.Size();
  const int32_t placeholder = 0;
  PutTag(chunk, kRiffTag);
  chunk.Put(&placeholder);
  chunk.Put(&kVersion);
  PutTag(chunk, kFormTag);
  PutTag(chunk, kChunkTag);
  chunk.Put(&placeholder);
  chunk.Put(&kSubVersion);
  const bool ok = writePayload(chunk);

  // Counted from the sub version word: text of L = 10 bytes ends at start + 42, giving 42 - 24 =
  // 18 = 8 + L.
  const int64_t subSize = static_cast<int64_t>(chunk.Size()) - (start + kSubVersionOffset);
  PokeWord(chunk, start + kSubSizeOffset, static_cast<int32_t>(subSize));
  // The sub pad is written before riffSize is measured, so riffSize includes it; L = 11 gives
  // subSize 19, one pad byte and riffSize 36.
  PadToEven(chunk, subSize);
  const int64_t riffSize = static_cast<int64_t>(chunk.Size()) - (start + kVersionOffset);
  PokeWord(chunk, start + kRiffSizeOffset, static_cast<int32_t>(riffSize));
  PadToEven(chunk, riffSize);
  return ok;
}

int Read(const iplug::IByteChunk& chunk, int startPos,
         const std::function<bool(const iplug::IByteChunk&, int)>& readPayload)
{
  const int64_t s = startPos;
  // Nothing of ours here: startPos comes back unchanged and nothing counts as consumed.
  if (chunk.Size() == 0 || !TagAt(chunk, s, kRiffTag))
    return startPos;
  if (!Holds(chunk, s, kFormOffset))  // riffSize and version words
    return -1;
  const uint32_t riffSize = WordAt(chunk, s + kRiffSizeOffset);
  if (WordAt(chunk, s + kVersionOffset) != static_cast<uint32_t>(kVersion))
    return startPos + kFormOffset;
  if (!TagAt(chunk, s + kFormOffset, kFormTag))
    return startPos + kFormOffset;
  if (!TagAt(chunk, s + kChunkTagOffset, kChunkTag))
    return startPos + kChunkTagOffset;
  if (!Holds(chunk, s, kTextLengthOffset))  // subSize and sub version words
    return -1;
  const uint32_t subSize = WordAt(chunk, s + kSubSizeOffset);
  if (subSize == 0 || WordAt(chunk, s + kSubVersionOffset) != static_cast<uint32_t>(kSubVersion))
    return startPos + kTextLengthOffset;
  // The RIFF pad is counted whether or not it is present; riffSize 34 gives end = S + 42, and an
  // odd 35 gives S + 44.
  const int64_t end = s + kVersionOffset + riffSize + (riffSize % 2);
  if (end > std::numeric_limits<int32_t>::max())
    return -1;
  // A chunk cut short (even by its pad byte alone) is not applied at all, and a document
  // that is broken or names no parameter applied nothing worth keeping: the restore fails.
  if (end > chunk.Size() || !readPayload(chunk, startPos + kTextLengthOffset))
    return -1;
  return static_cast<int>(end);
}
} // namespace statechunk

bool Vantrel3::SerializeState(iplug::IByteChunk& chunk) const
{
  return statechunk::Append(chunk, [this](iplug::IByteChunk& out) { return SerializeParams2XMLString(*this, out); });
}

int Vantrel3::UnserializeState(const iplug::IByteChunk& chunk, int startPos)
{
  // Cleared first, so the list holds only what this restore could not read.
  mUnreadableValues.clear();
  return statechunk::Read(chunk, startPos, [this](const iplug::IByteChunk& in, int pos) {
    // The restore counts as applied only when at least one parameter was set. mLoadingPreset is
    // passed so a preset-bar load restores partially. When no mPresetParamList is set, the shared
    // PresetParamList is used.
    return UnSerializeXMLString2Params(*this, in, pos, mPresets.mLoadingPreset.load(std::memory_order_relaxed),
                                       mPresetParamList ? mPresetParamList : PresetParamList,
                                       &mUnreadableValues) > 0;
  });
}
VANTREL_NAMESPACE_END

#pragma once
// The state chunk framing: a RIFF-style wrapper around the length-prefixed preset
// document. All words are 32-bit little-endian; offsets are from the chunk's start S.
//
//   0 "RIFF"   4 riffSize = 24 + L + p   8 version 1   12 "QXCM"   16 "QXCS"
//  20 subSize = 8 + L   24 sub version 1   28 L   32 text (L bytes)   32 + L pad (p = L odd)
#include <cstdint>
#include <functional>

#include "platform/iplug/IPlugStructs.h"
#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
namespace statechunk
{
inline constexpr char kRiffTag[4] = {'R', 'I', 'F', 'F'};
inline constexpr char kFormTag[4] = {'Q', 'X', 'C', 'M'};
inline constexpr char kChunkTag[4] = {'Q', 'X', 'C', 'S'};
inline constexpr int32_t kVersion = 1;
inline constexpr int32_t kSubVersion = 1;

inline constexpr int kRiffSizeOffset = 4;
inline constexpr int kVersionOffset = 8;
inline constexpr int kFormOffset = 12;
inline constexpr int kChunkTagOffset = 16;
inline constexpr int kSubSizeOffset = 20;
inline constexpr int kSubVersionOffset = 24;
inline constexpr int kTextLengthOffset = 28;
inline constexpr int kTextOffset = 32;

// Appends one chunk at the end of `chunk`; `writePayload` appends the length word and
// the text. Returns the payload writer's result (the framing is written either way).
bool Append(iplug::IByteChunk& chunk, const std::function<bool(iplug::IByteChunk&)>& writePayload);

// Reads the framing at startPos and, when it is ours, calls readPayload(chunk, start + 28),
// which says whether the document was applied. Returns, by the first rule that applies:
// startPos for an empty chunk, a position outside it or no "RIFF"; -1 when the chunk ends
// inside the size or version words or the end position does not fit in 32 bits; start +
// 12 for another version or form; start + 16 for another chunk identifier; start + 28 for
// a zero subSize or another sub version; -1 when readPayload fails (a text cut short,
// broken, not ours or naming no parameter); else the first position after the chunk,
// start + 8 + riffSize (+1 when odd). A chunk that ends before that position fails (-1)
// without readPayload being called.
int Read(const iplug::IByteChunk& chunk, int startPos,
         const std::function<bool(const iplug::IByteChunk&, int)>& readPayload);
} // namespace statechunk
VANTREL_NAMESPACE_END

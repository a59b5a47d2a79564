/*
 * Implements the byte chunk's appends and its bounds-checked reads, each read returning the
 * position after the value or -1. Also copies preset names into the slot's fixed array.
 */
#include "platform/iplug/IPlugStructs.h"

#include <algorithm>
#include <limits>

namespace iplug
{
int IByteChunk::PutBytes(const void* data, int size)
{
  // Null data or a non-positive size appends nothing and just reports the current size.
  if (size <= 0 || !data)
    return Size();
  const auto* bytes = static_cast<const uint8_t*>(data);
  mBytes.insert(mBytes.end(), bytes, bytes + size);
  return Size();
}

int IByteChunk::GetBytes(void* out, int size, int startPos) const
{
  if (size < 0 || startPos < 0)
    return -1;
  // Summed in 64 bits so a large startPos plus size cannot overflow int before the bound check.
  const int64_t end = static_cast<int64_t>(startPos) + size;
  if (end > Size())
    return -1;
  if (size > 0)
  {
    // A zero-byte read succeeds even with a null destination.
    if (!out)
      return -1;
    std::memcpy(out, mBytes.data() + startPos, static_cast<size_t>(size));
  }
  return static_cast<int>(end);
}

int IByteChunk::PutStr(const char* str)
{
  const size_t len = str ? std::strlen(str) : 0;
  // Strings longer than INT32_MAX bytes are cut to that length, and the stored length matches the
  // bytes written.
  const auto len32 = static_cast<int32_t>(std::min<size_t>(len, std::numeric_limits<int32_t>::max()));
  Put(&len32);
  return PutBytes(str, len32);
}

int IByteChunk::PutStr(const std::string& str)
{
  const auto len32 = static_cast<int32_t>(std::min<size_t>(str.size(), std::numeric_limits<int32_t>::max()));
  Put(&len32);
  return PutBytes(str.data(), len32);
}

int IByteChunk::GetStr(std::string& out, int startPos) const
{
  int32_t len = 0;
  const int pos = Get(&len, startPos);
  // A negative stored length fails the read.
  if (pos < 0 || len < 0)
    return -1;
  const int64_t end = static_cast<int64_t>(pos) + len;
  if (end > Size())
    return -1;
  out.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, static_cast<size_t>(len));
  return static_cast<int>(end);
}

int IByteChunk::PutChunk(const IByteChunk* other)
{
  if (!other || other == this)
  {
    if (other == this && !mBytes.empty())
    {
      // Inserting a vector into itself from its own iterators is not allowed, so the bytes are
      // copied first.
      const std::vector<uint8_t> copy = mBytes;
      mBytes.insert(mBytes.end(), copy.begin(), copy.end());
    }
    return Size();
  }
  return PutBytes(other->GetData(), other->Size());
}

int IByteChunk::Resize(int newSize)
{
  mBytes.resize(static_cast<size_t>(std::max(newSize, 0)), 0);
  return Size();
}

void IPreset::SetName(const char* name)
{
  std::memset(mName, 0, sizeof(mName));
  if (!name)
    return;
  size_t len = 0;
  while (len < static_cast<size_t>(kMaxPresetNameBytes) && name[len] != '\0')
    ++len;
  // A cut inside a UTF-8 sequence drops the whole character.
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuationBits = 0x80;
  // If the byte after the cut is a continuation byte, the cut splits a character, so len backs off
  // to that character's lead byte, which is left out as well.
  while (len > 0 && (static_cast<unsigned char>(name[len]) & kContinuationMask) == kContinuationBits)
    --len;
  std::memcpy(mName, name, len);
}
} // namespace iplug

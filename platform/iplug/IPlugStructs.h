#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/iplug/IPlugConstants.h"

namespace iplug
{
static_assert(std::endian::native == std::endian::little,
              "IByteChunk stores words in host order, which must be little-endian");

// A growable byte buffer for state and preset data. Values are appended at the end; reads take
// a start position and return the position after the value, or -1 when the value would reach
// outside the buffer (nothing is read then). Words are little-endian.
class IByteChunk
{
public:
  IByteChunk() = default;

  // Appends size bytes; returns the new size.
  int PutBytes(const void* data, int size);
  // Copies size bytes from startPos; returns startPos + size or -1.
  int GetBytes(void* out, int size, int startPos) const;

  // Appends one plain value (int32_t, double, ...); returns the new size.
  template <class T>
  int Put(const T* value)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }
  // Reads one plain value at startPos; returns the position after it or -1.
  template <class T>
  int Get(T* out, int startPos) const
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(out, static_cast<int>(sizeof(T)), startPos);
  }

  // A string as a 32-bit length followed by its bytes (no terminator); returns the new size.
  int PutStr(const char* str);
  int PutStr(const std::string& str);
  // Reads a string written by PutStr; returns the position after it or -1 (out unchanged then).
  int GetStr(std::string& out, int startPos) const;

  // Appends the whole of another chunk; returns the new size.
  int PutChunk(const IByteChunk* other);

  void Clear() { mBytes.clear(); }
  // Resizes to newSize bytes (new bytes are zero); returns the new size.
  int Resize(int newSize);
  int Size() const { return static_cast<int>(mBytes.size()); }
  uint8_t* GetData() { return mBytes.empty() ? nullptr : mBytes.data(); }
  const uint8_t* GetData() const { return mBytes.empty() ? nullptr : mBytes.data(); }
  bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
  std::vector<uint8_t> mBytes;
};

// A host-visible preset slot: state chunk plus name.
struct IPreset
{
  IPreset() { SetName("empty"); }

  // Copies at most kMaxPresetNameBytes bytes of name, cut at a UTF-8 character boundary (null
  // gives an empty name); always terminated.
  void SetName(const char* name);

  bool mInitialized = false;
  char mName[kMaxPresetNameBytes + 1] = {};
  IByteChunk mChunk;
};

// The host's transport at the current block.
struct ITimeInfo
{
  double mTempo = 120.0;              // beats per minute; -1 when the host gives none
  double mSamplePos = -1.0;           // position of the block's first sample, -1 when unknown
  double mPPQPos = -1.0;
  bool mTransportIsRunning = false;
  bool mTransportLoopEnabled = false;
  int mNumerator = 4;
  int mDenominator = 4;
};
} // namespace iplug

#pragma once
// Gated integrated loudness over a bounded history of block powers (absolute gate -70 LUFS,
// relative gate 10 LU below the ungated mean). Blocks below the absolute gate are not stored;
// once the ring is full every stored block replaces the oldest. All memory is taken in Init.
#include <cstdint>
#include <vector>

#include "dsp/Levels.h"
#include "dsp/ZeroedVector.h"

inline constexpr int32_t kHistoryBlocks = 36000;  // one hour of 100 ms blocks
inline constexpr double kRelativeGateLu = -10.0;

struct GatedIntegrator
{
  // Allocates a ring of `capacity` blocks (at least one) and resets.
  void Init(int32_t capacity);
  void Reset();
  // Stores a block's mean square if it passes the absolute gate, then recomputes the ungated
  // and the gated loudness over every stored block.
  void AddBlock(double blockPower);
  // True once a block has been stored since reset (the read-outs are valid).
  bool HasData() const { return mFull != 0 || mPos > 0; }
  // Ring entries written since the last reset; the rest are zeros.
  size_t WrittenCount() const
  {
    return mFull ? mRing.size() : std::min(static_cast<size_t>(mPos), mRing.size());
  }

  double mSum = 0.0;                        // sum of the stored powers, never below 0
  double mUngatedLufs = kNotComputedLufs;   // loudness of the mean of every stored block
  ZeroedVector<double> mRing;               // stored block powers
  int32_t mCapacity = 0;
  int32_t mPos = 0;                         // next ring position
  int32_t mFull = 0;                        // 1 once the ring has wrapped
  double mIntegratedLufs = kNotComputedLufs;
  double mAbsGateLufs = kAbsoluteGateLufs;
  double mRelGateLu = kRelativeGateLu;
  ZeroedVector<double> mRingLufs;           // PowerToLufs of each stored power, same positions

  // The gated mean is a sum over the ring in index order. Entry i of these prefixes holds the
  // running sum and count before ring entry i as last computed (for mPrefixThreshold); the
  // first mPrefixValid + 1 of them still hold, so a new block only resums from the first
  // entry that changed or that now falls on the other side of the relative gate.
  ZeroedVector<double> mGatedSumBefore;
  ZeroedVector<int32_t> mGatedCountBefore;
  int32_t mPrefixValid = 0;
  int32_t mPrefixesWritten = 0;  // prefix entries written since Init (a reset keeps them)
  double mPrefixThreshold = 0.0;
};

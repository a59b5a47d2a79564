/*
 * Tests the channel buffer helpers. AllocChannelBuffers returns an array of channel pointers, or
 * null for a negative channel count or a byte size that does not fit in 64 bits.
 * ClearChannelBuffers zeros the first frames of the first channels. CopyChannelBuffers and
 * CopyChannelBuffer write source frames into destinations starting at a frame offset and skip null
 * channels. FreeChannelBuffers releases a set given the same channel count used to allocate it,
 * and both Free and Clear ignore a null set.
 */
#include "dsp/kit/ChannelBuffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace vantrel::kit;

namespace
{
// Every copied value is 10 x channel + frame, which is never negative, so a place still holding -1
// was not written.
constexpr double kSentinel = -1.0;  // what untouched destination places hold
}

TEST(ChannelBuffers, AllocGivesWritableChannelsOrFailsCleanly)
{
  struct Case
  {
    uint64_t frames;
    int32_t channels;
    bool succeeds;
  };
  // Zero frames and zero channels must both succeed with a non-null set, so null reports only
  // failure and never emptiness.
  const Case kCases[] = {
    {16, 2, true},
    {1, 8, true},
    {0, 3, true},                                      // empty channels
    {16, 0, true},                                     // an empty pointer array
    {16, -1, false},                                   // negative channel count
    {std::numeric_limits<uint64_t>::max(), 1, false},  // frames x 8 bytes wraps round 64 bits
    {uint64_t{1} << 61, 2, false},                     // 2^61 x 8 bytes is exactly 2^64
    {uint64_t{1} << 62, 0, false},                     // oversized even with no channels
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.channels << " channels");
    // A failed allocation gives null and nothing to free, so the loop moves to the next case.
    double** set = AllocChannelBuffers(c.frames, c.channels);
    EXPECT_EQ(set != nullptr, c.succeeds);
    if (!set)
      continue;
    // Every place must be writable (the address sanitizer checks the bounds).
    for (int32_t ch = 0; ch < c.channels; ++ch)
      for (uint64_t f = 0; f < c.frames; ++f)
        set[ch][f] = static_cast<double>(f);
    // Clear takes an int32_t frame count. The cast is reached only by the succeeding cases, whose
    // frame counts are small.
    ClearChannelBuffers(set, static_cast<int32_t>(c.frames), c.channels);
    for (int32_t ch = 0; ch < c.channels; ++ch)
      for (uint64_t f = 0; f < c.frames; ++f)
        ASSERT_EQ(set[ch][f], 0.0);
    // The set is freed with the same channel count it was allocated with.
    FreeChannelBuffers(set, c.channels);
  }
}

TEST(ChannelBuffers, CopyWritesFromTheFrameOffsetAndSkipsNullChannels)
{
  struct Case
  {
    int32_t frames;
    int32_t offset;
  };
  // {4, 3} fills destination places 3..6 and {1, 7} fills place 7. Zero or negative frames, and a
  // negative offset, must leave every destination place at the sentinel.
  const Case kCases[] = {{4, 0}, {4, 3}, {1, 7}, {0, 2}, {-3, 0}, {4, -1}};
  constexpr int32_t kChannels = 4;
  constexpr int32_t kDestinationSize = 12;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.frames << " frames at offset " << c.offset);
    std::vector<std::vector<double>> src(kChannels, std::vector<double>(8));
    std::vector<std::vector<double>> dst(kChannels, std::vector<double>(kDestinationSize, kSentinel));
    for (int32_t ch = 0; ch < kChannels; ++ch)
      for (int32_t f = 0; f < 8; ++f)
        src[ch][f] = 10.0 * ch + f;
    // Channel 1 has no source and channel 2 no destination: both are skipped.
    double* srcSet[kChannels] = {src[0].data(), nullptr, src[2].data(), src[3].data()};
    double* dstSet[kChannels] = {dst[0].data(), dst[1].data(), nullptr, dst[3].data()};
    CopyChannelBuffers(srcSet, dstSet, c.frames, kChannels, c.offset);

    const bool copies = c.frames > 0 && c.offset >= 0;
    for (int32_t ch = 0; ch < kChannels; ++ch)
      for (int32_t pos = 0; pos < kDestinationSize; ++pos)
      {
        // Only channels 0 and 3 have both a source and a destination. With 4 frames at offset 3,
        // channel 3 place 5 gets source frame 2, which is 32.
        const bool written = copies && (ch == 0 || ch == 3) && pos >= c.offset && pos < c.offset + c.frames;
        const double expected = written ? 10.0 * ch + (pos - c.offset) : kSentinel;
        ASSERT_EQ(dst[ch][pos], expected) << "channel " << ch << ", position " << pos;
      }
  }
}

TEST(ChannelBuffers, OneChannelCopyAndClearOfTheFirstChannelsOnly)
{
  std::vector<double> src = {1.0, 2.0, 3.0};
  std::vector<double> dst(5, kSentinel);
  // Three frames at offset 2 fill the last three of the five places.
  CopyChannelBuffer(src.data(), dst.data(), 3, 2);
  EXPECT_EQ(dst, (std::vector<double>{kSentinel, kSentinel, 1.0, 2.0, 3.0}));
  CopyChannelBuffer(nullptr, dst.data(), 3, 0);
  CopyChannelBuffer(src.data(), nullptr, 3, 0);
  EXPECT_EQ(dst, (std::vector<double>{kSentinel, kSentinel, 1.0, 2.0, 3.0})) << "null channels are skipped";

  std::vector<double> a(4, 5.0), b(4, 5.0), c(4, 5.0);
  double* set[3] = {a.data(), b.data(), c.data()};
  // Three frames of two channels are cleared, so a's and b's fourth place and all of c keep 5.
  ClearChannelBuffers(set, 3, 2);
  EXPECT_EQ(a, (std::vector<double>{0.0, 0.0, 0.0, 5.0}));
  EXPECT_EQ(b, (std::vector<double>{0.0, 0.0, 0.0, 5.0}));
  EXPECT_EQ(c, (std::vector<double>(4, 5.0))) << "only the first two channels";
  ClearChannelBuffers(nullptr, 3, 2);  // ignored
  FreeChannelBuffers(nullptr, 2);      // ignored
}

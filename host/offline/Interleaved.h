#pragma once
// Audio as it passes between libsndfile and the render loop: interleaved in the type libsndfile
// reads or writes, and one buffer of doubles per channel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel::offline
{
// Interleaved samples in the type libsndfile reads or writes them in: the form in which audio
// passes between the offline host's render loop and its reading and writing threads, half the
// size of the de-interleaved doubles for float files. Only the vector of the file's type is used.
struct InterleavedSamples
{
  std::vector<double> mDoubles;
  std::vector<float> mFloats;
  std::vector<short> mShorts;
  std::vector<int> mInts;
  int64_t mFrames = 0;  // frames held
};

// 16-bit samples to full scale 1.
inline constexpr double kShortScale = 1.0 / 32768.0;

// Interleaved samples to one buffer per channel (from frame `at` on), scaled; stereo, the usual
// case, in a loop the compiler turns into vector code.
template <typename Sample>
inline void Deinterleave(const Sample* src, size_t nCh, double* const* channels, int64_t at, int64_t frames, double scale)
{
  const size_t n = static_cast<size_t>(frames);
  if (nCh == 2)
  {
    double* left = channels[0] + at;
    double* right = channels[1] + at;
    for (size_t j = 0; j < n; ++j)
    {
      left[j] = static_cast<double>(src[2 * j]) * scale;
      right[j] = static_cast<double>(src[2 * j + 1]) * scale;
    }
    return;
  }
  for (size_t c = 0; c < nCh; ++c)
  {
    double* dest = channels[c] + at;
    for (size_t j = 0; j < n; ++j)
      dest[j] = static_cast<double>(src[j * nCh + c]) * scale;
  }
}

// One buffer per channel (from frame `at` on) to interleaved samples of type Sample.
template <typename Sample>
inline void Interleave(const double* const* channels, int64_t at, int64_t frames, size_t nCh, Sample* dest)
{
  const size_t n = static_cast<size_t>(frames);
  if (nCh == 2)
  {
    const double* left = channels[0] + at;
    const double* right = channels[1] + at;
    for (size_t j = 0; j < n; ++j)
    {
      dest[2 * j] = static_cast<Sample>(left[j]);
      dest[2 * j + 1] = static_cast<Sample>(right[j]);
    }
    return;
  }
  for (size_t c = 0; c < nCh; ++c)
  {
    const double* src = channels[c] + at;
    for (size_t j = 0; j < n; ++j)
      dest[j * nCh + c] = static_cast<Sample>(src[j]);
  }
}
} // namespace vantrel::offline

// vantrel3-ebur128-ref: a small reference loudness meter built on libebur128, for comparing
// readings and speed with vantrel3-host. Reads an audio file through libsndfile and prints
// the integrated loudness, the true peak and (with --lra) the loudness range.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ebur128.h>
#include <sndfile.h>

namespace
{
// Frames per read; the buffer holds this many frames of every channel, interleaved as libsndfile
// returns them.
constexpr sf_count_t kBlockFrames = 4096;
constexpr double kDbPerLog10 = 20.0;

int Usage()
{
  std::fprintf(stderr, "usage: vantrel3-ebur128-ref [--lra] FILE\n");
  return 2;
}
} // namespace

int main(int argc, char** argv)
{
  bool lra = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i)
  {
    // "--lra" may come anywhere; exactly one argument not starting with '-' is the path, and a
    // second path or any other option prints usage and exits with 2.
    if (std::strcmp(argv[i], "--lra") == 0)
      lra = true;
    else if (!path && argv[i][0] != '-')
      path = argv[i];
    else
      return Usage();
  }
  if (!path)
    return Usage();
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file)
  {
    std::fprintf(stderr, "vantrel3-ebur128-ref: cannot read '%s': %s\n", path, sf_strerror(nullptr));
    return 1;
  }
  // Integrated loudness and true peak are always measured; the loudness range only when asked for.
  const int mode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | (lra ? EBUR128_MODE_LRA : 0);
  ebur128_state* state =
    ebur128_init(static_cast<unsigned>(info.channels), static_cast<unsigned long>(info.samplerate), mode);
  if (!state)
  {
    sf_close(file);
    std::fprintf(stderr, "vantrel3-ebur128-ref: libebur128 cannot measure this file\n");
    return 1;
  }
  std::vector<double> block(static_cast<size_t>(kBlockFrames * info.channels));
  for (;;)
  {
    // sf_readf_double counts frames, not samples; the last read may return fewer than
    // kBlockFrames, and 0 or less ends the loop.
    const sf_count_t got = sf_readf_double(file, block.data(), kBlockFrames);
    if (got <= 0)
      break;
    ebur128_add_frames_double(state, block.data(), static_cast<size_t>(got));
  }
  sf_close(file);
  double integrated = 0.0;
  ebur128_loudness_global(state, &integrated);
  double peak = 0.0;
  // The printed true peak is the largest over all channels, in dB as 20 log10 of the linear peak;
  // a peak of 0 prints -inf instead of taking the log of zero.
  for (unsigned c = 0; c < static_cast<unsigned>(info.channels); ++c)
  {
    double channelPeak = 0.0;
    ebur128_true_peak(state, c, &channelPeak);
    peak = std::fmax(peak, channelPeak);
  }
  std::printf("integrated %.4f\ntrue_peak %.4f\n", integrated, peak > 0.0 ? kDbPerLog10 * std::log10(peak) : -HUGE_VAL);
  if (lra)
  {
    double range = 0.0;
    ebur128_loudness_range(state, &range);
    std::printf("lra %.4f\n", range);
  }
  ebur128_destroy(&state);
  return 0;
}

// vantrel3-programme: writes the synthesised demonstration programme as a 32-bit float WAV file.
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/offline/AudioFile.h"
#include "host/offline/Programme.h"

namespace
{
constexpr double kDefaultSeconds = 30.0;
constexpr int kDefaultRate = 48000;
// Three hours at most.
constexpr double kMaxSeconds = 3.0 * 3600.0;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 384000;

int Usage()
{
  std::cerr << "usage: vantrel3-programme [--seconds S] [--rate HZ] [--mono] OUTPUT.wav\n";
  return 2;
}
} // namespace

int main(int argc, char** argv)
{
  double seconds = kDefaultSeconds;
  int rate = kDefaultRate;
  int channels = 2;
  std::string output;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    char* end = nullptr;
    // An option given as the last argument has no value. It then falls through to the usage
    // message, because it begins with '-'.
    if (a == "--seconds" && i + 1 < argc)
    {
      seconds = std::strtod(argv[++i], &end);
      // *end rejects trailing text, and the negated range test also rejects NaN.
      if (*end != '\0' || !(seconds > 0.0 && seconds <= kMaxSeconds))
        return Usage();
    }
    else if (a == "--rate" && i + 1 < argc)
    {
      const long r = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || r < kMinRate || r > kMaxRate)
        return Usage();
      rate = static_cast<int>(r);
    }
    else if (a == "--mono")
      channels = 1;
    else if (!a.empty() && a[0] != '-' && output.empty())
      output = a;
    else
      return Usage();
  }
  if (output.empty())
    return Usage();
  const vantrel::offline::Channels programme = vantrel::offline::MakeProgramme(rate, seconds, channels);
  std::string error;
  // Exit codes: 2 for usage, 1 when writing fails, 0 on success.
  if (!vantrel::offline::WriteAudioFile(output, programme, rate, vantrel::offline::kFloatWavFormat, error))
  {
    std::cerr << "vantrel3-programme: " << error << "\n";
    return 1;
  }
  return 0;
}

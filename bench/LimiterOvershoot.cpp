// vantrel3-limiter-overshoot: how far the true-peak limiter's output goes over its ceiling, as
// an independent BS.1770 meter (libebur128's true-peak mode) measures it.
//
//   vantrel3-limiter-overshoot [--seconds S]      (default 30 s per signal and rate)
//
// Each signal runs through a fresh limiter from its first sample, as a render from the start of
// a file does, with the ceiling at -1 dBTP. White and pink noise are scaled so that their
// sample peak sits at the ceiling and then driven 6 and 12 dB over it; the demonstration
// programme is driven 6 and 12 dB as "Match Gain" would drive it. The tables give the output's
// true peak over the ceiling in dB as libebur128 measures it, over the whole output and over
// all but its first second (what the limiter does once running), and the limiter's own
// true-peak read-out over the ceiling, for comparison.
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/Levels.h"
#include "dsp/TruePeakLimiter.h"
#include "host/offline/Programme.h"

namespace
{
using vantrel::offline::Channels;

constexpr double kCeilingDb = -1.0;
constexpr double kLinked = 1.0;
constexpr int kChannels = 2;
constexpr double kDefaultSeconds = 30.0;
constexpr double kDbPerLog10 = 20.0;
constexpr double kStartSeconds = 1.0;  // left out of the running figure
const double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};
const double kDrivesDb[] = {6.0, 12.0};

enum class Signal { kWhite, kPink, kProgramme };

const char* NameOf(Signal s)
{
  switch (s)
  {
    case Signal::kWhite: return "white noise";
    case Signal::kPink: return "pink noise";
    default: return "programme";
  }
}

Channels MakeInput(Signal signal, double rate, double seconds, double driveDb)
{
  const size_t frames = static_cast<size_t>(seconds * rate);
  Channels out;
  if (signal == Signal::kProgramme)
  {
    out = vantrel::offline::MakeProgramme(rate, seconds, kChannels);
    const double gain = DbToGain(driveDb);
    for (auto& channel : out)
      for (double& v : channel)
        v *= gain;
    return out;
  }
  out.assign(kChannels, std::vector<double>(frames));
  double peak = 0.0;
  for (int ch = 0; ch < kChannels; ++ch)
  {
    vantrel::offline::NoiseSource noise(0x5EEDu + static_cast<uint64_t>(ch));
    vantrel::offline::PinkFilter pink;
    for (double& v : out[static_cast<size_t>(ch)])
    {
      const double white = noise.White();
      v = signal == Signal::kWhite ? white : pink.Process(white);
      peak = std::max(peak, std::abs(v));
    }
  }
  const double scale = DbToGain(kCeilingDb + driveDb) / peak;
  for (auto& channel : out)
    for (double& v : channel)
      v *= scale;
  return out;
}

struct Result
{
  double overDb = 0.0;        // libebur128's true peak of the whole output over the ceiling
  double runningOverDb = 0.0; // the same without the first second
  double readOutDb = 0.0;  // the limiter's read-out over the ceiling
};

bool Measure(Signal signal, double rate, double seconds, double driveDb, Result& result)
{
  const Channels input = MakeInput(signal, rate, seconds, driveDb);
  const size_t frames = input[0].size();
  std::vector<double> output(frames * kChannels);
  TruePeakLimiter limiter;
  limiter.Init(rate);
  limiter.SetParams(0.0, kCeilingDb, kCeilingDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  for (size_t n = 0; n < frames; ++n)
  {
    limiter.Process(input[0][n], input[1][n], 0.0, 0, kLinked);
    output[kChannels * n] = limiter.mOutL;
    output[kChannels * n + 1] = limiter.mOutR;
  }
  ebur128_state* meter = ebur128_init(kChannels, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
  if (!meter)
    return false;
  // The first second goes in on its own, so that the meter's last-call peak covers the rest
  // with the interpolator's history taken from the real output.
  const size_t start = std::min(frames, static_cast<size_t>(kStartSeconds * rate));
  ebur128_add_frames_double(meter, output.data(), start);
  ebur128_add_frames_double(meter, output.data() + start * kChannels, frames - start);
  double truePeak = 0.0;
  double runningPeak = 0.0;
  for (unsigned ch = 0; ch < kChannels; ++ch)
  {
    double channelPeak = 0.0;
    ebur128_true_peak(meter, ch, &channelPeak);
    truePeak = std::max(truePeak, channelPeak);
    ebur128_prev_true_peak(meter, ch, &channelPeak);
    runningPeak = std::max(runningPeak, channelPeak);
  }
  ebur128_destroy(&meter);
  const double readOut =
    std::max(limiter.mMeters[kLimiterMeterOutL].mHold, limiter.mMeters[kLimiterMeterOutR].mHold);
  result.overDb = kDbPerLog10 * std::log10(truePeak) - kCeilingDb;
  result.runningOverDb = kDbPerLog10 * std::log10(runningPeak) - kCeilingDb;
  result.readOutDb = kDbPerLog10 * std::log10(readOut) - kCeilingDb;
  return true;
}

void PrintTable(const char* title, const std::vector<std::string>& rows,
                const std::vector<std::vector<double>>& cells)
{
  std::printf("\n%s\n\n| signal |", title);
  for (double rate : kRates)
    std::printf(" %.1f kHz |", rate / 1000.0);
  std::printf("\n|---|");
  for (size_t i = 0; i < std::size(kRates); ++i)
    std::printf("---:|");
  std::printf("\n");
  for (size_t r = 0; r < rows.size(); ++r)
  {
    std::printf("| %s |", rows[r].c_str());
    for (double v : cells[r])
      std::printf(" %+.2f |", v);
    std::printf("\n");
  }
}
} // namespace

int main(int argc, char** argv)
{
  double seconds = kDefaultSeconds;
  for (int i = 1; i < argc; ++i)
  {
    char* end = nullptr;
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
      seconds = std::strtod(argv[++i], &end);
    if (!end || *end != '\0' || !(seconds > 0.0))
    {
      std::fprintf(stderr, "usage: vantrel3-limiter-overshoot [--seconds S]\n");
      return 2;
    }
  }
  std::vector<std::string> rows;
  std::vector<std::vector<double>> over;
  std::vector<std::vector<double>> runningOver;
  std::vector<std::vector<double>> readOut;
  for (Signal signal : {Signal::kWhite, Signal::kPink, Signal::kProgramme})
    for (double drive : kDrivesDb)
    {
      rows.push_back(std::string(NameOf(signal)) + " +" + std::to_string(static_cast<int>(drive)) + " dB");
      over.emplace_back();
      runningOver.emplace_back();
      readOut.emplace_back();
      for (double rate : kRates)
      {
        Result result;
        if (!Measure(signal, rate, seconds, drive, result))
        {
          std::fprintf(stderr, "vantrel3-limiter-overshoot: libebur128 cannot measure %.0f Hz\n", rate);
          return 1;
        }
        over.back().push_back(result.overDb);
        runningOver.back().push_back(result.runningOverDb);
        readOut.back().push_back(result.readOutDb);
      }
    }
  std::printf("Ceiling %.1f dBTP, %.0f s per signal, from the first sample of a fresh limiter.\n", kCeilingDb,
              seconds);
  PrintTable("Output true peak over the ceiling, dB (libebur128), whole output:", rows, over);
  PrintTable("The same after the first second:", rows, runningOver);
  PrintTable("The limiter's own true-peak read-out over the ceiling, dB:", rows, readOut);
  return 0;
}

#include "dsp/SpeechResampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr int kHalfLengthPerDown = 32;   // the filter spans 64 x M + 1 taps
constexpr double kPassbandGain = 0.99;
constexpr double kKaiserBeta = 8.6;
constexpr int kBlockOutputs = 1024;

size_t AlignUp(size_t bytes)
{
  constexpr size_t a = alignof(std::max_align_t);
  return (bytes + a - 1) / a * a;
}

int Taps(const ResamplerRate& row) { return 2 * kHalfLengthPerDown * row.mDown + 1; }

int HistorySize(const ResamplerRate& row)
{
  const int perPhase = (Taps(row) + row.mUp - 1) / row.mUp;
  int size = 1;
  while (size < perPhase)
    size <<= 1;
  return size;
}

int InputPerBlock(const ResamplerRate& row)
{
  return kBlockOutputs * row.mDown / row.mUp + (row.mDown % row.mUp != 0 ? 1 : 0);
}

// Modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x)
{
  constexpr double kTolerance = 1e-17;
  double term = 1.0, sum = 1.0;
  const double q = 0.25 * x * x;
  for (int k = 1; term > kTolerance * sum; ++k)
  {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

std::vector<float> DesignLowPass(const ResamplerRate& row)
{
  const int taps = Taps(row);
  const double centre = kHalfLengthPerDown * row.mDown;
  const double relCutoff = row.mCutoffHz / (static_cast<double>(row.mUp) * row.mInputRate);
  const double windowNorm = BesselI0(kKaiserBeta);
  std::vector<float> h(static_cast<size_t>(taps));
  for (int n = 0; n < taps; ++n)
  {
    const double offset = n - centre;
    const double arg = 2.0 * relCutoff * offset;
    const double sinc = offset == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    const double r = offset / centre;
    const double w = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / windowNorm;
    h[static_cast<size_t>(n)] = static_cast<float>(kPassbandGain * row.mUp * 2.0 * relCutoff * sinc * w);
  }
  return h;
}
} // namespace

const ResamplerRate* PolyphaseResampler::FindRow(int sampleRate, int outputRate)
{
  for (const ResamplerRate& row : kResamplerRateTable)
    if (row.mInputRate == sampleRate && row.mOutputRate == outputRate)
      return &row;
  return nullptr;
}

const float* PolyphaseResampler::Coefficients(int sampleRate)
{
  // Built once, on the first Init at each rate (thread-safe static initialisation), and never
  // destroyed: a host may still process on its own thread while the module's statics are torn
  // down at exit, and its resamplers point into these tables.
  using Tables = std::array<std::vector<float>, std::size(kResamplerRateTable)>;
  static const Tables* const kTables = new Tables{
    DesignLowPass(kResamplerRateTable[0]),
    DesignLowPass(kResamplerRateTable[1]),
    DesignLowPass(kResamplerRateTable[2]),
  };
  for (size_t i = 0; i < std::size(kResamplerRateTable); ++i)
    if (kResamplerRateTable[i].mInputRate == sampleRate)
      return (*kTables)[i].data();
  return nullptr;
}

size_t PolyphaseResampler::QuerySize(int sampleRate, unsigned& inputPerBlock)
{
  const ResamplerRate* row = FindRow(sampleRate, kSpeechRate);
  if (!row)
    return 0;
  inputPerBlock = static_cast<unsigned>(InputPerBlock(*row));
  return AlignUp(sizeof(PolyphaseResampler)) + sizeof(float) * static_cast<size_t>(HistorySize(*row));
}

int PolyphaseResampler::Init(void* state, int outputsPerBlock, int sampleRate, int outputRate)
{
  const ResamplerRate* row = FindRow(sampleRate, outputRate);
  if (!row || !state)
    return -1;
  auto* r = std::construct_at(static_cast<PolyphaseResampler*>(state));
  r->mUp = row->mUp;
  r->mDown = row->mDown;
  r->mOutputsPerBlock = outputsPerBlock;
  r->mInputPerBlock = InputPerBlock(*row);
  r->mTaps = Taps(*row);
  r->mHistorySize = HistorySize(*row);
  r->mHistoryMask = r->mHistorySize - 1;
  r->mCoefficients = Coefficients(sampleRate);
  r->mHistory = reinterpret_cast<float*>(static_cast<unsigned char*>(state) + AlignUp(sizeof(PolyphaseResampler)));
  std::fill(r->mHistory, r->mHistory + r->mHistorySize, 0.0f);
  return 0;
}

int PolyphaseResampler::Process(PolyphaseResampler& s, unsigned inputCount, const float* input, float* output)
{
  unsigned consumed = 0;
  // Never reads past the caller's samples: a missing input (only possible with a
  // count below InputNeeded) enters the history as 0.
  auto nextInput = [&]() -> float {
    if (s.mCarry)
    {
      s.mCarry = 0;
      return s.mStash;
    }
    return consumed < inputCount ? input[consumed++] : 0.0f;
  };
  if (!s.mPrimed)
  {
    s.mHistory[0] = nextInput();
    s.mHistoryPos = 0;
    s.mPrimed = 1;
  }
  for (int j = 0; j < s.mOutputsPerBlock; ++j)
  {
    float y = 0.0f;
    int p = s.mHistoryPos;
    for (int t = s.mPhase; t < s.mTaps; t += s.mUp)
    {
      y += s.mHistory[p] * s.mCoefficients[t];
      p = (p - 1) & s.mHistoryMask;
    }
    output[j] = y;
    s.mPhase += s.mDown;
    while (s.mPhase > s.mUp)
    {
      s.mPhase -= s.mUp;
      s.mHistoryPos = (s.mHistoryPos + 1) & s.mHistoryMask;
      s.mHistory[s.mHistoryPos] = nextInput();
    }
  }
  if (consumed < inputCount)
  {
    s.mStash = input[consumed];
    s.mCarry = 1;
  }
  else
  {
    s.mCarry = 0;
  }
  return 0;
}

#include "dsp/SpeechResampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/LaneMath.h"

namespace
{
constexpr int kHalfLengthPerDown = 32;   // the filter spans 64 x M + 1 taps
constexpr double kPassbandGain = 0.99;
constexpr double kKaiserBeta = 8.6;
constexpr int kBlockOutputs = 1024;
constexpr int kLanes = 8;              // consecutive outputs summed side by side
constexpr int kLaneGroups = 2;         // lane groups in flight, so their sums overlap
constexpr int kChunkOutputs = 128;     // outputs per pass over a linear copy of the history
constexpr int kSharedPhaseGroups = 8;  // lane groups in flight when all lanes share one phase

size_t AlignUp(size_t bytes)
{
  constexpr size_t a = alignof(std::max_align_t);
  return (bytes + a - 1) / a * a;
}

constexpr int Taps(const ResamplerRate& row) { return 2 * kHalfLengthPerDown * row.mDown + 1; }

constexpr int HistorySize(const ResamplerRate& row)
{
  const int perPhase = (Taps(row) + row.mUp - 1) / row.mUp;
  int size = 1;
  while (size < perPhase)
    size <<= 1;
  return size;
}

// Inputs that one output can move the history on by: ceil(M / L).
constexpr int ReadsPerOutput(const ResamplerRate& row) { return (row.mDown + row.mUp - 1) / row.mUp; }

constexpr int MaxOverRows(int (*f)(const ResamplerRate&))
{
  int m = 0;
  for (const ResamplerRate& row : kResamplerRateTable)
    m = std::max(m, f(row));
  return m;
}

constexpr int kMaxHistory = MaxOverRows(HistorySize);
constexpr int kMaxReadsPerOutput = MaxOverRows(ReadsPerOutput);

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

// Taps of phase p (p = 0 .. L) are h[p], h[p + L], ... below the filter's length.
int PhaseTapCount(int taps, int up, int phase) { return (taps - phase + up - 1) / up; }

int PhaseTapStride(const ResamplerRate& row)
{
  const int most = PhaseTapCount(Taps(row), row.mUp, 0);
  return (most + kLanes - 1) / kLanes * kLanes;
}

// For every phase p = 0 .. L, its taps last first, right-aligned in PhaseTapStride slots:
// slot stride - 1 - k holds h[p + k L], slots before the first tap hold 0 and are never read.
// Lanes whose newest input is at x[n] then read the products for taps k .. k + 7 from
// x[n - k - 7 .. n - k] and slots stride - 8 - k .. stride - 1 - k, both in plain order.
std::vector<float> ReversedPhaseTaps(const ResamplerRate& row, const std::vector<float>& h)
{
  const int taps = Taps(row);
  const int stride = PhaseTapStride(row);
  std::vector<float> table(static_cast<size_t>(stride) * static_cast<size_t>(row.mUp + 1), 0.0f);
  for (int p = 0; p <= row.mUp; ++p)
    for (int k = 0; k < PhaseTapCount(taps, row.mUp, p); ++k)
      table[static_cast<size_t>(p * stride + stride - 1 - k)] = h[static_cast<size_t>(p + k * row.mUp)];
  return table;
}

struct RowTables
{
  std::vector<float> mTaps;
  std::vector<float> mPhaseTaps;
};

RowTables MakeRowTables(const ResamplerRate& row)
{
  RowTables t;
  t.mTaps = DesignLowPass(row);
  t.mPhaseTaps = ReversedPhaseTaps(row, t.mTaps);
  return t;
}

const RowTables* FindTables(int sampleRate)
{
  // Built once, on the first Init at any rate (thread-safe static initialisation), and never
  // destroyed: a host may still process on its own thread while the module's statics are torn
  // down at exit, and its resamplers point into these tables.
  using Tables = std::array<RowTables, std::size(kResamplerRateTable)>;
  static const Tables* const kTables = new Tables{
    MakeRowTables(kResamplerRateTable[0]),
    MakeRowTables(kResamplerRateTable[1]),
    MakeRowTables(kResamplerRateTable[2]),
  };
  for (size_t i = 0; i < std::size(kResamplerRateTable); ++i)
    if (kResamplerRateTable[i].mInputRate == sampleRate)
      return &(*kTables)[i];
  return nullptr;
}

// Transposes eight rows of eight lanes in place: afterwards p[e][l] is the old p[l][e].
[[gnu::always_inline]] inline void Transpose8(Float8 (&p)[kLanes])
{
  Float8 t[kLanes];
  for (int i = 0; i < kLanes; i += 2)
  {
    t[i] = __builtin_shufflevector(p[i], p[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(p[i], p[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  Float8 u[kLanes];
  for (int i = 0; i < kLanes; i += 4)
  {
    u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int i = 0; i < 4; ++i)
  {
    p[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    p[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Outputs first .. first + count - 1 of a chunk (count <= kLanes x kLaneGroups). Output c sums
// x[newest[c] - k] x h[phase[c] + k L] over its taps k = 0, 1, ... from 0.0f, one rounding per
// product and per sum, exactly as one output at a time would. The lanes take the taps eight
// at a time: each lane multiplies eight inputs by eight taps in one vector, a transpose turns
// the products into one vector per tap, and the lanes add those in tap order. Taps beyond the
// last whole group of eight that every lane has are added one lane at a time.
[[gnu::always_inline]] inline void SumLanes(const PolyphaseResampler& s, const float* x,
                                            const int32_t* newest, const int32_t* phase, int count,
                                            float* out)
{
  constexpr int kWidth = kLanes * kLaneGroups;
  const int stride = s.mPhaseTapStride;
  const float* dataAt[kWidth];
  const float* tapsAt[kWidth];
  int tapCount[kWidth];
  int fewest = stride;
  for (int l = 0; l < kWidth; ++l)
  {
    const int c = std::min(l, count - 1);  // spare lanes repeat the last output
    dataAt[l] = x + newest[c] - (kLanes - 1);
    tapsAt[l] = s.mPhaseTaps + phase[c] * stride + stride - kLanes;
    tapCount[l] = PhaseTapCount(s.mTaps, s.mUp, phase[c]);
    fewest = std::min(fewest, tapCount[l]);
  }
  const int whole = fewest / kLanes * kLanes;
  Float8 acc[kLaneGroups] = {};  // +0.0f in every lane
  for (int k = 0; k < whole; k += kLanes)
  {
    for (int g = 0; g < kLaneGroups; ++g)
    {
      Float8 p[kLanes];
      for (int l = 0; l < kLanes; ++l)
      {
        Float8 d, h;
        __builtin_memcpy(&d, dataAt[g * kLanes + l] - k, sizeof(d));
        __builtin_memcpy(&h, tapsAt[g * kLanes + l] - k, sizeof(h));
        p[l] = d * h;  // element e: tap k + 7 - e
      }
      Transpose8(p);  // p[e]: tap k + 7 - e of every lane
      for (int e = kLanes - 1; e >= 0; --e)
        acc[g] += p[e];
    }
  }
  for (int l = 0; l < count; ++l)
  {
    float y = acc[l / kLanes][l % kLanes];
    for (int k = whole; k < tapCount[l]; ++k)
      y += x[newest[l] - k] * s.mCoefficients[phase[l] + k * s.mUp];
    out[l] = y;
  }
}

// Stream r of x gets x[r], x[r + M], ... (M taken from the template when it is not 0).
template <int FixedDown>
[[gnu::always_inline]] inline void DealIntoStreams(const float* x, int length, float* streams, int streamLength,
                                                   int down = FixedDown)
{
  if constexpr (FixedDown != 0)
    down = FixedDown;
  const int whole = length / down;
  for (int q = 0; q < whole; ++q)
    for (int r = 0; r < down; ++r)
      streams[r * streamLength + q] = x[q * down + r];
  for (int i = whole * down; i < length; ++i)
    streams[(i - whole * down) * streamLength + whole] = x[i];
}

// At L = 1 every output after the very first has phase 1 and the next output's newest input
// is M later, so lane l of outputs c, c + 1, ... reads x[n + l M - k] at tap k: with x dealt
// into M interleaved streams (stream r holds x[r], x[r + M], ...), that is eight consecutive
// floats of one stream, multiplied by the one tap h[phase + k] that all lanes share. Sums
// kSharedPhaseGroups x kLanes outputs whose newest input in x is newest0, newest0 + M, ...
[[gnu::always_inline]] inline void SumSharedPhaseLanes(const PolyphaseResampler& s, const float* streams,
                                                       int streamLength, int newest0, int phase, float* out)
{
  const int down = s.mDown;
  const int taps = PhaseTapCount(s.mTaps, 1, phase);
  const float* h = s.mCoefficients + phase;
  Float8 acc[kSharedPhaseGroups] = {};  // +0.0f in every lane
  int r = newest0 % down;
  int q = newest0 / down;
  for (int k = 0; k < taps; ++k)
  {
    const float* d = streams + r * streamLength + q;
    const float tap = h[k];
    for (int g = 0; g < kSharedPhaseGroups; ++g)
    {
      Float8 v;
      __builtin_memcpy(&v, d + g * kLanes, sizeof(v));
      acc[g] += v * tap;
    }
    if (r == 0)
    {
      r = down - 1;
      --q;
    }
    else
    {
      --r;
    }
  }
  __builtin_memcpy(out, acc, sizeof(acc));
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
  const RowTables* tables = FindTables(sampleRate);
  return tables ? tables->mTaps.data() : nullptr;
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
  const RowTables* tables = FindTables(sampleRate);
  r->mCoefficients = tables->mTaps.data();
  r->mPhaseTaps = tables->mPhaseTaps.data();
  r->mPhaseTapStride = PhaseTapStride(*row);
  r->mHistory = reinterpret_cast<float*>(static_cast<unsigned char*>(state) + AlignUp(sizeof(PolyphaseResampler)));
  std::fill(r->mHistory, r->mHistory + r->mHistorySize, 0.0f);
  return 0;
}

VANTREL_CLONE_FOR_AVX2 int PolyphaseResampler::Process(PolyphaseResampler& s, unsigned inputCount,
                                                      const float* input, float* output)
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
  // Per chunk of outputs: the history ring oldest first, then the inputs the chunk moves on
  // by, in one line; each output's phase and newest input in that line.
  constexpr int kLineLength = kMaxHistory + kChunkOutputs * kMaxReadsPerOutput;
  float line[kLineLength];
  float streams[kLineLength + kMaxReadsPerOutput];  // line dealt into M streams, at L = 1
  int32_t newest[kChunkOutputs];
  int32_t phase[kChunkOutputs];
  const int size = s.mHistorySize;
  for (int first = 0; first < s.mOutputsPerBlock; first += kChunkOutputs)
  {
    const int count = std::min(kChunkOutputs, s.mOutputsPerBlock - first);
    const int pos = s.mHistoryPos;
    std::copy(s.mHistory + pos + 1, s.mHistory + size, line);
    std::copy(s.mHistory, s.mHistory + pos + 1, line + size - 1 - pos);
    int end = size;
    for (int c = 0; c < count; ++c)
    {
      phase[c] = s.mPhase;
      newest[c] = end - 1;
      s.mPhase += s.mDown;
      while (s.mPhase > s.mUp)
      {
        s.mPhase -= s.mUp;
        s.mHistoryPos = (s.mHistoryPos + 1) & s.mHistoryMask;
        s.mHistory[s.mHistoryPos] = line[end++] = nextInput();
      }
    }
    int c = 0;
    if (s.mUp == 1)
    {
      const int down = s.mDown;
      const int streamLength = (end + down - 1) / down;
      if (down == 3)
        DealIntoStreams<3>(line, end, streams, streamLength);
      else if (down == 2)
        DealIntoStreams<2>(line, end, streams, streamLength);
      else
        DealIntoStreams<0>(line, end, streams, streamLength, down);
      constexpr int kWidth = kLanes * kSharedPhaseGroups;
      for (; c + kWidth <= count; c += kWidth)
      {
        if (phase[c] != phase[c + kWidth - 1] || newest[c + kWidth - 1] - newest[c] != (kWidth - 1) * down)
          break;  // the very first output (phase 0) takes the general path
        SumSharedPhaseLanes(s, streams, streamLength, newest[c], phase[c], output + first + c);
      }
    }
    constexpr int kWidth = kLanes * kLaneGroups;
    for (; c < count; c += kWidth)
      SumLanes(s, line, newest + c, phase + c, std::min(kWidth, count - c), output + first + c);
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

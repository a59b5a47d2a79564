#pragma once
// Polyphase resampler that brings the speech detector's input (32, 44.1 or 48 kHz) to
// 16 kHz in blocks of 1024 outputs. Its state is a plain header followed directly by
// its history ring, so the whole resampler lives inside the detector's memory block.
// The Kaiser-windowed low-pass tables are computed once (double precision, rounded to
// float) on first use from Init and shared read-only by every resampler, together with a
// copy of each phase's taps in reverse order that lets several outputs be summed side by side.
#include <cstddef>
#include <cstdint>

inline constexpr int kSpeechRate = 16000;

struct ResamplerRate
{
  int32_t mInputRate = 0;
  int32_t mOutputRate = 0;
  int32_t mUp = 1;         // L
  int32_t mDown = 1;       // M
  double mCutoffHz = 0.0;  // half-amplitude point of the low-pass
};

// The three supported conversions; a rate that matches no row has no resampler.
inline constexpr ResamplerRate kResamplerRateTable[] = {
  {32000, kSpeechRate, 1, 2, 7171.8505},
  {44100, kSpeechRate, 160, 441, 7399.0748},
  {48000, kSpeechRate, 1, 3, 7447.9002},
};

struct PolyphaseResampler
{
  int32_t mUp = 1;
  int32_t mDown = 1;
  int32_t mOutputsPerBlock = 0;
  int32_t mInputPerBlock = 0;    // 1024 x M / L, plus 1 when M is not a multiple of L
  int32_t mTaps = 0;             // 64 x M + 1
  int32_t mHistorySize = 0;      // power of two >= ceil(mTaps / L)
  int32_t mHistoryMask = 0;
  int32_t mPhase = 0;
  int32_t mHistoryPos = 0;       // newest input in mHistory
  int32_t mCarry = 0;            // 1 when one input of the last call is held in mStash
  const float* mCoefficients = nullptr;
  const float* mPhaseTaps = nullptr;  // phase p's taps, last first, at p x mPhaseTapStride
  int32_t mPhaseTapStride = 0;        // taps of phase 0 rounded up to whole lane groups
  float* mHistory = nullptr;     // mHistorySize floats right after this header
  float mStash = 0.0f;
  int32_t mPrimed = 0;

  // Bytes of resampler state (header plus history) for the rate, 0 when no row matches.
  // Writes the row's input per block to inputPerBlock; leaves it untouched otherwise.
  static size_t QuerySize(int sampleRate, unsigned& inputPerBlock);
  // state must point at QuerySize bytes aligned for std::max_align_t. 0, or -1 for no row.
  static int Init(void* state, int outputsPerBlock, int sampleRate, int outputRate);
  static unsigned InputNeeded(const PolyphaseResampler& state) { return static_cast<unsigned>(state.mInputPerBlock - state.mCarry); }
  // Consumes inputCount (= InputNeeded) samples and writes mOutputsPerBlock outputs.
  static int Process(PolyphaseResampler& state, unsigned inputCount, const float* input, float* output);

  // The constant table of a row (mTaps values); nullptr for a rate without a row.
  static const float* Coefficients(int sampleRate);
  static const ResamplerRate* FindRow(int sampleRate, int outputRate);
};

/*
 * Runs the plug-in's audio. ProcessBuffers takes each host block, records the connected channel
 * counts and the transport, then splits the block into pieces. ProcessPiece maps each piece onto
 * the per-channel pointer arrays, using shared scratch buffers for missing channels. Every piece
 * feeds a per-input-channel delay ring, so with the wrapper bypass on, PassThroughDelayed replays
 * the input delayed by the reported latency instead of calling ProcessBlock. Channel maxima come
 * from the parsed channel-IO string, and all buffers are sized in the constructor or SetBlockSize.
 */
#include "platform/iplug/IPlugProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace iplug
{
namespace
{
// The ring holds twice the longest delay, so a piece of up to kMaxBypassDelayFrames frames can
// be written before it is read back at any delay up to that length.
constexpr int kBypassRingFrames = 2 * IPlugProcessor::kMaxBypassDelayFrames;
// With 16384 frames the mask is 16383, so an index wraps with a single AND.
constexpr int kBypassRingMask = kBypassRingFrames - 1;
static_assert((kBypassRingFrames & kBypassRingMask) == 0, "the bypass ring length must be a power of two");

// Parses "1-1 2-2": space-separated "inputs-outputs" pairs; malformed tokens are skipped.
std::vector<IPlugProcessor::IOConfig> ParseChannelIO(const char* text)
{
  std::vector<IPlugProcessor::IOConfig> configs;
  if (!text)
    return configs;
  const char* p = text;
  while (*p)
  {
    while (*p == ' ')
      ++p;
    if (!*p)
      break;
    char* end = nullptr;
    const long nIn = std::strtol(p, &end, 10);
    // Example: "1-1 2-2" yields {1,1} and {2,2}; "2-x", "1-2x" and "-1-2" add nothing, because the
    // output number, its terminator or the sign check fails.
    if (end != p && *end == '-')
    {
      const char* outStart = end + 1;
      const long nOut = std::strtol(outStart, &end, 10);
      if (end != outStart && nIn >= 0 && nOut >= 0 && (*end == ' ' || *end == '\0'))
        configs.push_back({static_cast<int>(nIn), static_cast<int>(nOut)});
    }
    // Skips the rest of the token, so a malformed token never stalls the scan.
    while (*p && *p != ' ')
      ++p;
  }
  return configs;
}
} // namespace

IPlugProcessor::IPlugProcessor(const Config& config)
  : mIOConfigs(ParseChannelIO(config.channelIOStr))
{
  // The maxima over all declared configurations size every per-channel array; with no valid
  // configuration both stay 0.
  for (const IOConfig& io : mIOConfigs)
  {
    mMaxNIn = std::max(mMaxNIn, io.mNIn);
    mMaxNOut = std::max(mMaxNOut, io.mNOut);
  }
  mLatency.store(std::max(config.latency, 0), std::memory_order_relaxed);
  // Until the host reports otherwise, every declared channel counts as connected.
  mNInConnected.store(mMaxNIn, std::memory_order_relaxed);
  mNOutConnected.store(mMaxNOut, std::memory_order_relaxed);
  mInPtrs.assign(static_cast<size_t>(mMaxNIn), nullptr);
  mOutPtrs.assign(static_cast<size_t>(mMaxNOut), nullptr);
  mBypassRing.assign(static_cast<size_t>(mMaxNIn) * kBypassRingFrames, 0.0);
  AllocateScratch(kMinScratchFrames);
}

void IPlugProcessor::AllocateScratch(int frames)
{
  // Scratch never goes below kMinScratchFrames, and SetBlockSize only calls this when a larger
  // block is announced.
  mScratchFrames = std::max(frames, kMinScratchFrames);
  mScratchIn.assign(static_cast<size_t>(mScratchFrames), 0.0);
  mScratchOut.assign(static_cast<size_t>(mScratchFrames), 0.0);
}

void IPlugProcessor::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
  const int nChans = std::min(mMaxNIn, mMaxNOut);
  for (int c = 0; c < mMaxNOut; ++c)
  {
    if (c < nChans)
    {
      // Equal pointers mean in-place processing, so nothing is copied; memmove tolerates
      // overlapping buffers.
      if (outputs[c] != inputs[c])
        std::memmove(outputs[c], inputs[c], sizeof(double) * static_cast<size_t>(nFrames));
    }
    else
    {
      // Outputs without a matching input are silenced.
      std::fill(outputs[c], outputs[c] + nFrames, 0.0);
    }
  }
}

void IPlugProcessor::SetLatency(int latencySamples)
{
  mLatency.store(latencySamples, std::memory_order_relaxed);
  // Without a host link the latency is only recorded.
  if (IHostLink* link = mProcessorHostLink.load(std::memory_order_relaxed))
    link->LatencyChanged(latencySamples);
}

bool IPlugProcessor::LegalIO(int nIn, int nOut) const
{
  return std::any_of(mIOConfigs.begin(), mIOConfigs.end(),
                     [&](const IOConfig& io) { return io.mNIn == nIn && io.mNOut == nOut; });
}

bool IPlugProcessor::SetSampleRate(double sampleRate)
{
  if (!IsSupportedSampleRate(sampleRate))
    return false;
  mSampleRate.store(sampleRate, std::memory_order_relaxed);
  return true;
}

void IPlugProcessor::SetBlockSize(int blockSize)
{
  mBlockSize.store(blockSize, std::memory_order_relaxed);
  if (blockSize > mScratchFrames)
    AllocateScratch(blockSize);
}

void IPlugProcessor::SetChannelConnections(int nInputs, int nOutputs)
{
  mNInConnected.store(std::clamp(nInputs, 0, mMaxNIn), std::memory_order_relaxed);
  mNOutConnected.store(std::clamp(nOutputs, 0, mMaxNOut), std::memory_order_relaxed);
}

void IPlugProcessor::FeedBypassRing(int nFrames)
{
  // mInPtrs are valid for nFrames (<= kMaxBypassDelayFrames) frames.
  for (int c = 0; c < mMaxNIn; ++c)
  {
    double* ring = mBypassRing.data() + static_cast<size_t>(c) * kBypassRingFrames;
    const double* in = mInPtrs[static_cast<size_t>(c)];
    // Up to the ring's end, then from its start.
    const int first = std::min(nFrames, kBypassRingFrames - mBypassWrite);
    std::copy(in, in + first, ring + mBypassWrite);
    std::copy(in + first, in + nFrames, ring);
  }
}

void IPlugProcessor::PassThroughDelayed(int nOutputs, int nFrames)
{
  // Reads behind the write position just fed. With delay 100 and write position 0, frame 0 reads
  // ring index 16284, written 100 frames earlier; a delay of 0 returns this piece's own input.
  const int delay = std::clamp(GetLatency(), 0, kMaxBypassDelayFrames);
  for (int c = 0; c < mMaxNOut; ++c)
  {
    double* out = mOutPtrs[static_cast<size_t>(c)];
    // Outputs with no input channel, or beyond what the host connected, are silenced.
    if (c >= mMaxNIn || c >= nOutputs)
    {
      std::fill(out, out + nFrames, 0.0);
      continue;
    }
    const double* ring = mBypassRing.data() + static_cast<size_t>(c) * kBypassRingFrames;
    for (int i = 0; i < nFrames; ++i)
      out[i] = ring[(mBypassWrite + i - delay + kBypassRingFrames) & kBypassRingMask];
  }
}

void IPlugProcessor::ProcessPiece(double* const* inputs, int nInputs, double* const* outputs, int nOutputs,
                                  int offset, int nFrames)
{
  bool zeroedScratch = false;
  for (int c = 0; c < mMaxNIn; ++c)
  {
    double* in = c < nInputs && inputs ? inputs[c] : nullptr;
    // One zeroed scratch buffer serves every missing input channel, and it is cleared at most once
    // per piece, and only when needed.
    if (!in && !zeroedScratch)
    {
      std::fill(mScratchIn.begin(), mScratchIn.begin() + nFrames, 0.0);
      zeroedScratch = true;
    }
    mInPtrs[static_cast<size_t>(c)] = in ? in + offset : mScratchIn.data();
  }
  for (int c = 0; c < mMaxNOut; ++c)
  {
    double* out = c < nOutputs && outputs ? outputs[c] : nullptr;
    // All missing outputs share one scratch buffer, whose contents are discarded.
    mOutPtrs[static_cast<size_t>(c)] = out ? out + offset : mScratchOut.data();
  }
  // The ring is fed while processing too, so switching the bypass on continues seamlessly.
  FeedBypassRing(nFrames);
  if (GetBypassed())
    PassThroughDelayed(nOutputs, nFrames);
  else
    ProcessBlock(mInPtrs.data(), mOutPtrs.data(), nFrames);
  // The write position advances only after the read, so PassThroughDelayed sees the frames
  // FeedBypassRing just wrote.
  mBypassWrite = (mBypassWrite + nFrames) & kBypassRingMask;
}

void IPlugProcessor::ProcessBuffers(double* const* inputs, int nInputs, double* const* outputs, int nOutputs,
                                    int nFrames)
{
  if (nFrames <= 0)
    return;
  // A null array means no channels in that direction, whatever count was passed.
  nInputs = inputs ? std::clamp(nInputs, 0, mMaxNIn) : 0;
  nOutputs = outputs ? std::clamp(nOutputs, 0, mMaxNOut) : 0;
  SetChannelConnections(nInputs, nOutputs);
  if (IHostLink* link = mProcessorHostLink.load(std::memory_order_relaxed))
    link->GetTimeInfo(mTimeInfo);

  // Scratch channels (unconnected or null) limit a piece to the scratch size; the bypass ring
  // limits it to the longest delay.
  bool allConnected = nInputs == mMaxNIn && nOutputs == mMaxNOut;
  for (int c = 0; allConnected && c < nInputs; ++c)
    allConnected = inputs[c] != nullptr;
  for (int c = 0; allConnected && c < nOutputs; ++c)
    allConnected = outputs[c] != nullptr;
  // Example: with 512 scratch frames and a missing channel, 1200 frames run as 512, 512 and 176;
  // fully connected, pieces grow to 8192.
  const int maxPiece = allConnected ? kMaxBypassDelayFrames : std::min(mScratchFrames, kMaxBypassDelayFrames);

  // Fully connected and active, the plug-in sees the host block whole. For example, 20000 frames
  // feed the ring as 8192, 8192 and 3616 before a single ProcessBlock.
  if (allConnected && !GetBypassed() && nFrames > maxPiece)
  {
    // One ProcessBlock for the whole host block; the ring is fed piece by piece.
    for (int offset = 0; offset < nFrames; offset += maxPiece)
    {
      const int n = std::min(maxPiece, nFrames - offset);
      for (int c = 0; c < mMaxNIn; ++c)
        mInPtrs[static_cast<size_t>(c)] = inputs[c] + offset;
      FeedBypassRing(n);
      mBypassWrite = (mBypassWrite + n) & kBypassRingMask;
    }
    // The feeding loop left the pointers offset, so they are reset to each channel's start.
    for (int c = 0; c < mMaxNIn; ++c)
      mInPtrs[static_cast<size_t>(c)] = inputs[c];
    for (int c = 0; c < mMaxNOut; ++c)
      mOutPtrs[static_cast<size_t>(c)] = outputs[c];
    ProcessBlock(mInPtrs.data(), mOutPtrs.data(), nFrames);
    return;
  }
  for (int offset = 0; offset < nFrames; offset += maxPiece)
    ProcessPiece(inputs, nInputs, outputs, nOutputs, offset, std::min(maxPiece, nFrames - offset));
}
} // namespace iplug

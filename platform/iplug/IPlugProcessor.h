#pragma once
#include <atomic>
#include <vector>

#include "platform/iplug/IHostLink.h"
#include "platform/iplug/IPlugConfig.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/IPlugStructs.h"

namespace iplug
{
// The audio side of a plug-in: rate, block size, latency, channels, transport and the format
// wrapper's own bypass. Scratch memory is taken at set-up, never while processing.
class IPlugProcessor
{
public:
  static constexpr double kDefaultSampleRate = 44100.0;
  // The sample rates a plug-in accepts: every real production rate, and nothing so low or so
  // high that buffers sized from it (meter windows, delay lines) become absurd.
  static constexpr double kMinSampleRate = 8000.0;
  static constexpr double kMaxSampleRate = 768000.0;
  static constexpr bool IsSupportedSampleRate(double sampleRate)
  {
    return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;  // false for NaN
  }
  // Scratch buffers for unconnected channels hold at least this many frames; longer blocks are
  // processed in pieces of the scratch size.
  static constexpr int kMinScratchFrames = 512;
  // Longest latency the wrapper's bypass can delay by (larger latencies are clamped to it).
  static constexpr int kMaxBypassDelayFrames = 8192;

  struct IOConfig
  {
    int mNIn = 0;
    int mNOut = 0;
  };

  explicit IPlugProcessor(const Config& config);
  virtual ~IPlugProcessor() = default;
  IPlugProcessor(const IPlugProcessor&) = delete;
  IPlugProcessor& operator=(const IPlugProcessor&) = delete;

  // ---- Methods you implement in your plug-in class ----
  // One block: inputs and outputs each hold MaxNChannels(direction) valid channel pointers;
  // unconnected input channels read zeros, unconnected output channels are discarded. The
  // default copies inputs to outputs.
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
  // The sample rate or block size was set (before processing starts or between blocks).
  virtual void OnReset() {}
  // Gain reduction the plug-in reports to hosts that ask, in dB.
  virtual double GetGainReductionDb() const { return 0.0; }

  // ---- Methods you can call ----
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  // The latency last handed to the host.
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // Records the latency and makes the host read it again.
  virtual void SetLatency(int latencySamples);
  int NInChansConnected() const { return mNInConnected.load(std::memory_order_relaxed); }
  int NOutChansConnected() const { return mNOutConnected.load(std::memory_order_relaxed); }
  int MaxNChannels(ERoute direction) const { return direction == kInput ? mMaxNIn : mMaxNOut; }
  const std::vector<IOConfig>& GetIOConfigs() const { return mIOConfigs; }
  // Whether the channel configuration "nIn-nOut" was declared.
  bool LegalIO(int nIn, int nOut) const;
  // The transport of the current block (audio thread, or whoever calls the processing).
  const ITimeInfo& GetTimeInfo() const { return mTimeInfo; }
  double GetTempo() const { return mTimeInfo.mTempo; }
  bool GetTransportIsRunning() const { return mTimeInfo.mTransportIsRunning; }
  bool GetBypassed() const { return mBypassed.load(std::memory_order_relaxed); }

  // ---- Methods called by the API class ----
  // Set-up (not on the audio thread): the wrapper calls OnReset afterwards. A rate outside
  // the supported range is ignored (false) and the previous rate stays.
  bool SetSampleRate(double sampleRate);
  // Also sizes the scratch buffers; allocates, so never while processing.
  void SetBlockSize(int blockSize);
  // Connected channel counts, clamped to the declared maximum per direction.
  void SetChannelConnections(int nInputs, int nOutputs);
  // The transport for the next blocks (wrappers that receive it with each block).
  void SetTimeInfo(const ITimeInfo& timeInfo) { mTimeInfo = timeInfo; }
  // The wrapper's own bypass: audio passes through, delayed by the latency last handed to the
  // host, and ProcessBlock is not called.
  void SetBypassed(bool bypassed) { mBypassed.store(bypassed, std::memory_order_relaxed); }
  // Processes one host block. nInputs/nOutputs channel pointers are given (null pointers and
  // missing channels read zeros or are discarded). Updates the connected counts, asks the host
  // link for the transport, then runs the bypass or ProcessBlock. Never allocates.
  void ProcessBuffers(double* const* inputs, int nInputs, double* const* outputs, int nOutputs, int nFrames);

  void SetProcessorHostLink(IHostLink* link) { mProcessorHostLink.store(link, std::memory_order_relaxed); }

private:
  void AllocateScratch(int frames);
  void ProcessPiece(double* const* inputs, int nInputs, double* const* outputs, int nOutputs, int offset, int nFrames);
  void PassThroughDelayed(int nOutputs, int nFrames);
  void FeedBypassRing(int nFrames);

  std::atomic<double> mSampleRate{kDefaultSampleRate};
  std::atomic<int> mBlockSize{0};
  std::atomic<int> mLatency{0};
  std::atomic<int> mNInConnected{0};
  std::atomic<int> mNOutConnected{0};
  std::atomic<bool> mBypassed{false};
  std::atomic<IHostLink*> mProcessorHostLink{nullptr};
  std::vector<IOConfig> mIOConfigs;
  int mMaxNIn = 0;
  int mMaxNOut = 0;
  ITimeInfo mTimeInfo;

  // Set-up memory: per channel one scratch buffer for inputs and one for outputs, the pointer
  // arrays handed to ProcessBlock, and the bypass delay ring.
  int mScratchFrames = 0;
  std::vector<double> mScratchIn;
  std::vector<double> mScratchOut;
  std::vector<double*> mInPtrs;
  std::vector<double*> mOutPtrs;
  std::vector<double> mBypassRing;   // kMaxBypassDelayFrames per output channel
  int mBypassWrite = 0;
};
} // namespace iplug

#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iplug/IPlugCore.h"

namespace vantrel::host
{
// The plug-in builds the harness can create.
enum class Format
{
  kVST3,
  kVST2,
  kAAX,
};

// "vst3", "vst2", "aax".
const char* FormatName(Format format);
// Parses a format name (case-insensitive); false when unknown.
bool ParseFormat(const char* name, Format& out);
// A new plug-in instance of the given format profile, made by that profile's factory.
std::unique_ptr<iplug::IPlugCore> CreatePlugin(Format format);

// Drives one plug-in in-process the way a host does, through the framework's API-side calls
// only, and records what the plug-in tells its host. Not real-time safe itself: the records
// are kept under a mutex, so the harness is for tests and offline rendering.
class Harness final : public iplug::IHostLink
{
public:
  // What the plug-in sent to its host, in order.
  struct ParamEvent
  {
    enum Kind
    {
      kBegin,
      kValue,
      kEnd,
      kAllChanged,
    };
    Kind mKind = kValue;
    int mParamIdx = -1;
    double mNormalized = 0.0;  // kValue only
  };

  explicit Harness(std::unique_ptr<iplug::IPlugCore> plugin);
  explicit Harness(Format format) : Harness(CreatePlugin(format)) {}
  ~Harness() override;
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  iplug::IPlugCore& Plugin() { return *mPlugin; }

  // ---- Driving the plug-in ----
  // The host connects: SetHost(name) (once), then OnParamReset(kSourceReset).
  void Connect(const char* hostName, int hostVersion = 0);
  // Processing set-up: rate and block size, then OnReset; false (nothing changed) for a rate
  // outside the supported range.
  bool Setup(double sampleRate, int blockSize);
  // Transport for the following blocks.
  void SetTransport(double tempo, bool running);
  // Host automation before the next block: normalised value with the host source.
  void Automate(int paramIdx, double normalizedValue, int sampleOffset = 0);
  // One block with the given channel arrays (nIn/nOut connected channels).
  void ProcessBlock(double* const* inputs, int nInputs, double* const* outputs, int nOutputs, int nFrames);
  // Whole signals in blocks of blockSize: input's channel count is connected on both sides;
  // output is resized to match.
  void Run(const std::vector<std::vector<double>>& input, std::vector<std::vector<double>>& output, int blockSize);
  // Runs the idle timer's work count times on the calling thread.
  void TickIdle(int count = 1);
  // The state the host would save; false when the plug-in wrote none.
  bool SaveState(iplug::IByteChunk& chunk) const;
  // Hands a saved state back; the position UnserializeState returned.
  int RestoreState(const iplug::IByteChunk& chunk);
  // The wrapper's own bypass.
  void SetBypass(bool bypassed) { mPlugin->SetBypassed(bypassed); }

  // ---- Records ----
  std::vector<int> LatencyLog() const;
  std::vector<ParamEvent> ParamLog() const;
  // Only the values sent (index, normalised value), in order.
  std::vector<std::pair<int, double>> ValuesSent() const;
  void ClearLogs();

  // ---- IHostLink ----
  void LatencyChanged(int latencySamples) override;
  void BeginParamEdit(int paramIdx) override;
  void ParamValueChanged(int paramIdx, double normalizedValue) override;
  void EndParamEdit(int paramIdx) override;
  void AllParamsChanged() override;
  bool GetTimeInfo(iplug::ITimeInfo& timeInfo) override;

private:
  void Record(const ParamEvent& event);

  std::unique_ptr<iplug::IPlugCore> mPlugin;
  iplug::ITimeInfo mTimeInfo;
  mutable std::mutex mLogMutex;
  std::vector<int> mLatencyLog;
  std::vector<ParamEvent> mParamLog;
  std::vector<double*> mInPtrs;
  std::vector<double*> mOutPtrs;
};
} // namespace vantrel::host

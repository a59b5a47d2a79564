/*
 * Implements Harness, which passes each host-side call (connect, set-up, automation, blocks, idle
 * ticks, state) straight to the plug-in it owns. It also records the plug-in's host callbacks in
 * logs guarded by one mutex, and readers of those logs get copies. Transport values set by
 * SetTransport are handed back whenever the plug-in asks for time info. Run cuts whole signals
 * into blocks and reuses one pair of pointer arrays for every block. Format names are mapped in
 * both directions here too.
 */
#include "host/harness/Harness.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vantrel::host
{
Harness::Harness(std::unique_ptr<iplug::IPlugCore> plugin)
  : mPlugin(std::move(plugin))
{
  // The harness registers as the host link, so edits, latency changes and time-info requests from
  // the plug-in reach this object's logs and transport.
  mPlugin->AttachHost(this);
}

Harness::~Harness()
{
  // The idle timer is stopped before the host link is cleared, so the plug-in is left holding no
  // pointer to this harness.
  if (mPlugin)
  {
    mPlugin->StopIdleTimer();
    mPlugin->AttachHost(nullptr);
  }
}

void Harness::Connect(const char* hostName, int hostVersion)
{
  mPlugin->ConnectHost(hostName, hostVersion);
}

bool Harness::Setup(double sampleRate, int blockSize)
{
  return mPlugin->SetupProcessing(sampleRate, blockSize);
}

void Harness::SetTransport(double tempo, bool running)
{
  mTimeInfo.mTempo = tempo;
  mTimeInfo.mTransportIsRunning = running;
}

void Harness::Automate(int paramIdx, double normalizedValue, int sampleOffset)
{
  mPlugin->SetParameterValueFromHost(paramIdx, normalizedValue, sampleOffset);
}

void Harness::ProcessBlock(double* const* inputs, int nInputs, double* const* outputs, int nOutputs, int nFrames)
{
  mPlugin->ProcessBuffers(inputs, nInputs, outputs, nOutputs, nFrames);
}

void Harness::Run(const std::vector<std::vector<double>>& input, std::vector<std::vector<double>>& output,
                  int blockSize)
{
  const int nChans = static_cast<int>(input.size());
  // The frame count comes from the first channel only, so every input channel is taken to be at
  // least that long.
  const int nFrames = nChans > 0 ? static_cast<int>(input[0].size()) : 0;
  // The output gets the same channel count as the input, zero-filled, so every block writes into
  // memory that already exists.
  output.assign(input.size(), std::vector<double>(static_cast<size_t>(nFrames), 0.0));
  std::vector<std::vector<double>> inCopy = input;  // the plug-in may not write its inputs, but hosts may reuse them
  mInPtrs.assign(static_cast<size_t>(nChans), nullptr);
  mOutPtrs.assign(static_cast<size_t>(nChans), nullptr);
  // A block size of zero or less becomes 1, so the loop always advances. For example, 1000 frames
  // with blockSize 256 give blocks of 256, 256, 256 and 232.
  const int step = std::max(blockSize, 1);
  for (int offset = 0; offset < nFrames; offset += step)
  {
    const int n = std::min(step, nFrames - offset);
    for (int c = 0; c < nChans; ++c)
    {
      mInPtrs[static_cast<size_t>(c)] = inCopy[static_cast<size_t>(c)].data() + offset;
      mOutPtrs[static_cast<size_t>(c)] = output[static_cast<size_t>(c)].data() + offset;
    }
    ProcessBlock(mInPtrs.data(), nChans, mOutPtrs.data(), nChans, n);
  }
}

void Harness::TickIdle(int count)
{
  for (int i = 0; i < count; ++i)
    mPlugin->TickIdle();
}

bool Harness::SaveState(iplug::IByteChunk& chunk) const
{
  return mPlugin->SerializeState(chunk);
}

int Harness::RestoreState(const iplug::IByteChunk& chunk)
{
  return mPlugin->UnserializeState(chunk, 0);
}

std::vector<int> Harness::LatencyLog() const
{
  std::lock_guard<std::mutex> lock(mLogMutex);
  // A copy is returned under the lock, so callers can inspect it while the plug-in keeps logging
  // from another thread.
  return mLatencyLog;
}

std::vector<Harness::ParamEvent> Harness::ParamLog() const
{
  std::lock_guard<std::mutex> lock(mLogMutex);
  return mParamLog;
}

std::vector<std::pair<int, double>> Harness::ValuesSent() const
{
  std::lock_guard<std::mutex> lock(mLogMutex);
  std::vector<std::pair<int, double>> values;
  // Begin, end and all-changed events are skipped, so only kValue entries appear, in the order
  // they were sent.
  for (const ParamEvent& e : mParamLog)
    if (e.mKind == ParamEvent::kValue)
      values.emplace_back(e.mParamIdx, e.mNormalized);
  return values;
}

void Harness::ClearLogs()
{
  std::lock_guard<std::mutex> lock(mLogMutex);
  mLatencyLog.clear();
  mParamLog.clear();
}

void Harness::Record(const ParamEvent& event)
{
  std::lock_guard<std::mutex> lock(mLogMutex);
  mParamLog.push_back(event);
}

void Harness::LatencyChanged(int latencySamples)
{
  std::lock_guard<std::mutex> lock(mLogMutex);
  mLatencyLog.push_back(latencySamples);
}

void Harness::BeginParamEdit(int paramIdx)
{
  // Begin and end events carry no value, so 0.0 fills the field.
  Record({ParamEvent::kBegin, paramIdx, 0.0});
}

void Harness::ParamValueChanged(int paramIdx, double normalizedValue)
{
  Record({ParamEvent::kValue, paramIdx, normalizedValue});
}

void Harness::EndParamEdit(int paramIdx)
{
  Record({ParamEvent::kEnd, paramIdx, 0.0});
}

void Harness::AllParamsChanged()
{
  // This event concerns no single parameter, so the index is -1.
  Record({ParamEvent::kAllChanged, -1, 0.0});
}

bool Harness::GetTimeInfo(iplug::ITimeInfo& timeInfo)
{
  // The result is always true; every field except tempo and running keeps its default.
  timeInfo = mTimeInfo;
  return true;
}

const char* FormatName(Format format)
{
  switch (format)
  {
    case Format::kVST3: return "vst3";
    case Format::kVST2: return "vst2";
    case Format::kAAX: return "aax";
  }
  // This is reached only for a value outside the three enumerators.
  return "";
}

bool ParseFormat(const char* name, Format& out)
{
  if (!name)
    return false;
  std::string lowered(name);
  // Each byte is cast to unsigned char before tolower, which keeps negative chars valid; "VST3"
  // becomes "vst3" and matches.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  for (Format f : {Format::kVST3, Format::kVST2, Format::kAAX})
  {
    if (lowered == FormatName(f))
    {
      out = f;
      return true;
    }
  }
  return false;
}
} // namespace vantrel::host

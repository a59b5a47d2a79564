/*
 * Provides a VST3-based plug-in for the tests, built from MakeTestConfig, with a Level double
 * (-10..10, step 0.1), a Mode enum A/B/C, and a Count int (0..8). Its overrides record what the
 * framework does in public fields that tests read: parameter notifications, the preset name seen
 * when state is written, unserialize calls, transport values, channel-1 input, and idle ticks.
 * mSerializeResult and mUnserializeResult set what the state hooks return, which steers the preset
 * logic.
 */
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "platform/iplug/IPlugVST3.h"

namespace vantrel::test
{
// A small plug-in on the framework core that records what the framework calls.
class TestPlugin : public iplug::IPlugVST3
{
public:
  static constexpr int kNumTestParams = 3;
  static constexpr double kGain = 2.0;

  struct ParamCall
  {
    int mParamIdx = -1;
    iplug::ParamSource mSource = iplug::kSourceReset;
    int mSampleOffset = 0;
  };

  static iplug::Config MakeTestConfig(int nPresets)
  {
    iplug::Config config;
    config.nParams = kNumTestParams;
    config.nPresets = nPresets;
    // The IO string allows mono-in/mono-out and stereo-in/stereo-out.
    config.channelIOStr = "1-1 2-2";
    config.pluginName = "Test";
    config.mfrName = "Maker";
    config.vendorVersion = 0x00010203;
    config.plugDoesChunks = true;
    config.plugHasUI = true;
    return config;
  }

  explicit TestPlugin(int nPresets = 1)
    : iplug::IPlugVST3(MakeTestConfig(nPresets))
  {
    GetParam(0)->InitDouble("Level", 0.0, -10.0, 10.0, 0.1, "dB");
    GetParam(1)->InitEnum("Mode", 0, {"A", "B", "C"});
    GetParam(2)->InitInt("Count", 1, 0, 8);
  }

  void OnParamChange(int paramIdx, iplug::ParamSource source, int sampleOffset) override
  {
    // Every notification is appended in call order, so tests check both the count and the order.
    mParamCalls.push_back({paramIdx, source, sampleOffset});
  }

  bool SerializeState(iplug::IByteChunk& chunk) const override
  {
    // Records the current slot's name at the moment of writing.
    const char* name = GetPresetName(GetCurrentPresetIdx());
    // The list is mutable because SerializeState is const; the name is recorded and then written
    // as a length-prefixed string.
    mNamesSeenBySerialize.push_back(name);
    chunk.PutStr(name);
    return mSerializeResult;
  }

  int UnserializeState(const iplug::IByteChunk& /*chunk*/, int /*startPos*/) override
  {
    ++mUnserializeCalls;
    // The returned value acts as the read position; RestorePreset treats only a value above zero
    // as success.
    return mUnserializeResult;
  }

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override
  {
    ++mProcessCalls;
    mLastTempo = GetTempo();
    mLastRunning = GetTransportIsRunning();
    // The loop runs over the maximum of 2 output channels, not the connected count, so both input
    // and output buffers must exist.
    for (int c = 0; c < MaxNChannels(iplug::kOutput); ++c)
    {
      // The flag sticks: after any block with a nonzero sample on channel 1, it stays false.
      mSecondInputWasZero = mSecondInputWasZero && (c != 1 || AllZero(inputs[1], nFrames));
      for (int i = 0; i < nFrames; ++i)
        outputs[c][i] = kGain * inputs[c][i];
    }
  }

  void OnIdle() override { ++mIdleCalls; }

  static bool AllZero(const double* x, int n)
  {
    for (int i = 0; i < n; ++i)
      if (x[i] != 0.0)
        return false;
    return true;
  }

  std::vector<ParamCall> mParamCalls;
  mutable std::vector<std::string> mNamesSeenBySerialize;
  bool mSerializeResult = true;
  int mUnserializeResult = 1;
  int mUnserializeCalls = 0;
  int mProcessCalls = 0;
  double mLastTempo = 0.0;
  bool mLastRunning = false;
  bool mSecondInputWasZero = true;
  // Atomic because OnIdle can run on the idle timer thread.
  std::atomic<int> mIdleCalls{0};
};
} // namespace vantrel::test

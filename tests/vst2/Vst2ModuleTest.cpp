// The built Vantrel3.so loaded the way a VST2 host loads it: dlopen, VSTPluginMain with a host
// callback, then only the effect record and its entries. The host side (Vst2TestHost.h) shares
// no header with the plug-in, so both sides' layouts are checked against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/vst2/Vst2TestHost.h"

namespace
{
using namespace vst2host;

constexpr int kNumParams = 14;
constexpr int32_t kVersion3023 = 3230;  // 1000 x 3 + 100 x 0 + 10 x 23
constexpr int32_t kCanReplacing = 16, kCanDoubleReplacing = 4096, kProgramChunks = 32, kCanMono = 8, kHasEditor = 1;
constexpr int kLimiterLatency = 127;
constexpr int kLimiterLatency96k = 134;  // the 2x true-peak detector's longer delay
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// The chunk header hosts store before the plug-in's state: "tffp", then version 0x10000.
constexpr int32_t kChunkMagic = 0x70666674;
constexpr int32_t kChunkVersion = 0x10000;
// Parameters by index, and their host-visible names and labels.
constexpr int kTargetLevel = 6, kCeiling = 7, kLimiter = 9;
constexpr int32_t kPreS = FourCC('P', 'r', 'e', 'S'), kGRdB = FourCC('G', 'R', 'd', 'B');

class Vst2Module : public testing::Test
{
protected:
  void SetUp() override
  {
    Log().Reset();
    ASSERT_TRUE(mModule.Ok()) << mModule.Error();
    mPlug.mEffect = mModule.Instantiate();
    ASSERT_NE(mPlug.mEffect, nullptr);
  }
  void TearDown() override
  {
    if (mPlug.mEffect)
      mPlug.Dispatch(effClose);
  }
  // A host's set-up sequence: open, rate, block size, resume.
  void StartUp(const char* product = "")
  {
    Log().mProductString = product;
    mPlug.Dispatch(effOpen);
    mPlug.Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    mPlug.Dispatch(effSetBlockSize, 0, kBlock);
    mPlug.Dispatch(effMainsChanged, 0, 1);
  }
  // Runs seconds of a stereo sine of amplitude through the float entry; returns the output.
  std::vector<float> Run(double seconds, double amplitude, int channel = 0)
  {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> in(kBlock), outL(kBlock), outR(kBlock), all;
    float* ins[] = {in.data(), in.data()};
    float* outs[] = {outL.data(), outR.data()};
    constexpr double kToneHz = 997.0;
    for (int start = 0; start < frames; start += kBlock)
    {
      for (int i = 0; i < kBlock; ++i)
        in[static_cast<size_t>(i)] =
          static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * kToneHz * (start + i) / kRate));
      mPlug.Process(ins, outs, kBlock);
      const std::vector<float>& out = channel == 0 ? outL : outR;
      all.insert(all.end(), out.begin(), out.end());
    }
    return all;
  }

  Module mModule{VANTREL_VST2_MODULE_PATH};
  Plugin mPlug;
};

TEST_F(Vst2Module, ExportsOnlyTheEntryAndFillsTheRecord)
{
  EXPECT_EQ(mModule.Symbol("main"), nullptr);  // a 32-bit "main" entry would cut the callback
  const Plugin& p = mPlug;
  EXPECT_EQ(p.I32(kOffMagic), kMagicVstP);
  EXPECT_EQ(p.I32(kOffNumParams), kNumParams);
  EXPECT_EQ(p.I32(kOffNumPrograms), 1);
  EXPECT_EQ(p.I32(kOffNumInputs), 2);
  EXPECT_EQ(p.I32(kOffNumOutputs), 2);
  EXPECT_EQ(p.I32(kOffUniqueId), FourCC('O', 'v', '5', '3'));
  EXPECT_EQ(p.I32(kOffVersion), kVersion3023);
  EXPECT_EQ(p.I32(kOffInitialDelay), 0);
  EXPECT_EQ(ReadAt<float>(p.mEffect, kOffIORatio), 1.0f);
  EXPECT_EQ(ReadAt<intptr_t>(p.mEffect, kOffHostReserved1), 0);
  EXPECT_NE(ReadAt<void*>(p.mEffect, kOffObject), nullptr);
  for (size_t offset : {kOffDispatcher, kOffSetParameter, kOffGetParameter, kOffProcessReplacing, kOffProcessDoubleReplacing})
    EXPECT_NE(ReadAt<void*>(p.mEffect, offset), nullptr) << "entry at offset " << offset;
  const int32_t flags = p.I32(kOffFlags);
  const int32_t required = kCanReplacing | kCanDoubleReplacing | kProgramChunks | kCanMono;
  EXPECT_EQ(flags & required, required);
  EXPECT_EQ(flags & ~(required | kHasEditor), 0);
}

TEST_F(Vst2Module, OpenAsksTheHostSafelyAndTheEditorFlagMatchesTheEditor)
{
  StartUp();
  EXPECT_EQ(Log().mProductRequests, 1);
  EXPECT_TRUE(Log().mProductBufferWasZeroed);
  EXPECT_EQ(Log().mVendorVersionRequests, 0);  // an empty product string: no version asked
  void* rect = nullptr;
  const intptr_t hasRect = mPlug.Dispatch(effEditGetRect, 0, 0, &rect);
  EXPECT_EQ((mPlug.I32(kOffFlags) & kHasEditor) != 0, hasRect == 1);

  EXPECT_EQ(mPlug.Dispatch(effIdentify), FourCC('N', 'v', 'E', 'f'));
  EXPECT_EQ(mPlug.Dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(mPlug.Dispatch(effGetPlugCategory), 4);
  EXPECT_EQ(mPlug.Dispatch(effGetVendorVersion), kVersion3023);
  EXPECT_EQ(mPlug.String(effGetEffectName), "Vantrel3");
  EXPECT_EQ(mPlug.String(effGetVendorString), "Orvalis");
  EXPECT_EQ(mPlug.String(effGetProductString), "Vantrel3");
  EXPECT_EQ(mPlug.Dispatch(effGetProgram), 0);
  EXPECT_EQ(mPlug.Dispatch(effSetProgram, 0, 5), 0);  // out of range: ignored
  EXPECT_EQ(mPlug.Dispatch(effGetProgram), 0);
}

TEST_F(Vst2Module, ParametersAsAHostListsThem)
{
  struct Case { const char* name; const char* label; bool automatable; };
  const Case kParams[kNumParams] = {
    {"GUI Scale", "", false}, {"Toggle Tooltips", "", false}, {"Measurement Mode", "", true},
    {"Sync Off/On", "", true}, {"Mono Off/On", "", true}, {"MatchMode relative/absolute", "", true},
    {"Target Level", "LUFS", true}, {"TP Ceiling", "dBTP", true}, {"Match Gain", "LU", true},
    {"Limiter off/on", "", true}, {"Bypass off/on", "", true}, {"Reset Meter", "", true},
    {"Gain Match", "", true}, {"Online Update Check", "", false},
  };
  StartUp();
  for (int i = 0; i < kNumParams; ++i)
  {
    SCOPED_TRACE(kParams[i].name);
    EXPECT_EQ(mPlug.String(effGetParamName, i), kParams[i].name);         // 65-byte buffer, as Ardour
    EXPECT_EQ(mPlug.String(effGetParamLabel, i, 128), kParams[i].label);  // 128-byte buffer
    EXPECT_EQ(mPlug.Dispatch(effCanBeAutomated, i), kParams[i].automatable ? 1 : 0);
  }
  EXPECT_EQ(mPlug.String(effGetParamDisplay, kTargetLevel), "-23.0");
  EXPECT_EQ(mPlug.String(effGetParamDisplay, kLimiter), "on");
  // Normalised -16 LUFS on -72 .. 0 reads back as set and shows one decimal.
  mPlug.SetParam(kTargetLevel, 56.f / 72.f);
  EXPECT_FLOAT_EQ(mPlug.GetParam(kTargetLevel), 56.f / 72.f);
  EXPECT_EQ(mPlug.String(effGetParamDisplay, kTargetLevel), "-16.0");
  char text[] = "-18";
  EXPECT_EQ(mPlug.Dispatch(effString2Parameter, kTargetLevel, 0, text), 1);
  EXPECT_EQ(mPlug.String(effGetParamDisplay, kTargetLevel), "-18.0");
}

TEST_F(Vst2Module, ChunksRoundTripWithTheFrameworkHeader)
{
  StartUp();
  const float ceiling = 0.875f;  // -3 dBTP on -24 .. 0
  const float target = 0.75f;    // -18 LUFS on -72 .. 0
  mPlug.SetParam(kCeiling, ceiling);
  mPlug.SetParam(kTargetLevel, target);
  for (int32_t kind : {1, 0})
  {
    SCOPED_TRACE(kind == 0 ? "bank" : "program");
    const std::vector<unsigned char> chunk = mPlug.Chunk(kind);
    ASSERT_GT(chunk.size(), 8u);
    EXPECT_EQ(ReadAt<int32_t>(chunk.data(), 0), kChunkMagic);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "tffp");
    EXPECT_EQ(ReadAt<int32_t>(chunk.data(), 4), kChunkVersion);
    if (kind == 1)
    {
      EXPECT_EQ(std::string(chunk.begin() + 8, chunk.begin() + 12), "RIFF");
    }
    mPlug.SetParam(kCeiling, 0.5f);
    mPlug.SetParam(kTargetLevel, 0.5f);
    EXPECT_EQ(mPlug.SetChunk(kind, chunk), 1);
    EXPECT_FLOAT_EQ(mPlug.GetParam(kCeiling), ceiling);
    EXPECT_FLOAT_EQ(mPlug.GetParam(kTargetLevel), target);
  }
  // The plug-in's state without the header is accepted as well.
  std::vector<unsigned char> bare = mPlug.Chunk(1);
  bare.erase(bare.begin(), bare.begin() + 8);
  mPlug.SetParam(kCeiling, 0.5f);
  EXPECT_EQ(mPlug.SetChunk(1, bare), 1);
  EXPECT_FLOAT_EQ(mPlug.GetParam(kCeiling), ceiling);
  // Data that is no state of ours changes nothing and is refused.
  EXPECT_EQ(mPlug.SetChunk(1, std::vector<unsigned char>(40, 'x')), 0);
  EXPECT_EQ(mPlug.SetChunk(1, {0x74, 0x66, 0x66, 0x70, 0, 0}), 0);  // shorter than its header
  // A state cut short anywhere inside its text applies nothing and is refused, program and bank.
  for (int32_t kind : {1, 0})
  {
    const std::vector<unsigned char> whole = mPlug.Chunk(kind);
    for (const size_t cut : {size_t{40}, whole.size() / 2, whole.size() - 1})
    {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << cut << " of " << whole.size() << " bytes");
      EXPECT_EQ(mPlug.SetChunk(kind, std::vector<unsigned char>(whole.begin(), whole.begin() + cut)), 0);
    }
  }
  EXPECT_FLOAT_EQ(mPlug.GetParam(kCeiling), ceiling);
}

TEST_F(Vst2Module, CanDoStringsAndTheGainReductionQuery)
{
  StartUp();
  struct Case { const char* text; intptr_t answer; };
  const Case kCases[] = {
    {"supportsGainReductionInfo", 1}, {"bypass", 1}, {"receiveVstTimeInfo", 1},
    {"wantsChannelCountNotifications", 1}, {"hasCockosExtensions", static_cast<intptr_t>(0xbeef0000)},
    {"receiveVstEvents", 0}, {"sendVstMidiEvent", 0}, {"offline", 0}, {"", 0},
  };
  for (const Case& c : kCases)
  {
    std::string text = c.text;
    EXPECT_EQ(mPlug.Dispatch(effCanDo, 0, 0, text.data()), c.answer) << c.text;
  }
  for (intptr_t bypass : {0, 1})
  {
    SCOPED_TRACE(bypass ? "bypassed" : "active");
    EXPECT_EQ(mPlug.Dispatch(effSetBypass, 0, bypass), 1);
    float reduction = 99.f;
    EXPECT_EQ(mPlug.Dispatch(effVendorSpecific, kPreS, kGRdB, &reduction), 1);
    EXPECT_EQ(reduction, 0.f);
    reduction = 99.f;
    EXPECT_EQ(mPlug.Dispatch(effVendorSpecific, kPreS, FourCC('X', 'X', 'X', 'X'), &reduction), 0);
    EXPECT_EQ(reduction, 99.f);  // nothing written
    EXPECT_EQ(mPlug.Dispatch(effVendorSpecific, kPreS, kGRdB, nullptr), 0);
  }
}

TEST_F(Vst2Module, ProcessingReportsLatencyAndLimitsToTheCeiling)
{
  SetTime(120.0, true, kRate);
  StartUp("Vantrel Test Host");
  // Default ceiling -1 dBTP; the limiter's final clamp sits 0.01 dB above it.
  constexpr float kCeilingDb = -1.f, kClampMarginDb = 0.01f;
  const float ceilingGain = std::pow(10.f, (kCeilingDb + kClampMarginDb) / 20.f);
  const std::vector<float> out = Run(1.0, 1.0);
  EXPECT_GT(Log().mTimeRequests, 0);
  EXPECT_EQ(mPlug.I32(kOffInitialDelay), kLimiterLatency);
  EXPECT_GE(Log().mIOChanged, 1);
  EXPECT_EQ(Log().mDelayAtIOChanged, kLimiterLatency);

  // A new rate whose latency differs: the record's delay follows and the host is told.
  struct RateCase { float rate; int latency; };
  for (const RateCase& c : {RateCase{96000.f, kLimiterLatency96k}, RateCase{88200.f, kLimiterLatency96k},
                            RateCase{44100.f, kLimiterLatency}})
  {
    SCOPED_TRACE(c.rate);
    const int told = Log().mIOChanged;
    mPlug.Dispatch(effMainsChanged, 0, 0);
    mPlug.Dispatch(effSetSampleRate, 0, 0, nullptr, c.rate);
    mPlug.Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(mPlug.I32(kOffInitialDelay), c.latency);
    if (c.rate != 88200.f)  // 88.2 kHz after 96 kHz: the same latency, nothing to tell
    {
      EXPECT_GT(Log().mIOChanged, told);
      EXPECT_EQ(Log().mDelayAtIOChanged, c.latency);
    }
  }
  mPlug.Dispatch(effMainsChanged, 0, 0);
  mPlug.Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  mPlug.Dispatch(effMainsChanged, 0, 1);

  float peak = 0.f;
  for (float v : out)
  {
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_LE(peak, ceilingGain);
  EXPECT_GT(peak, 0.5f * ceilingGain);  // limited, not silenced

  // The double entry gives the same kind of output.
  std::vector<double> in(kBlock, 0.0), outL(kBlock, 9.0), outR(kBlock, 9.0);
  double* ins[] = {in.data(), in.data()};
  double* outs[] = {outL.data(), outR.data()};
  mPlug.ProcessDoubles(ins, outs, kBlock);
  for (double v : outL)
    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= ceilingGain);
}

TEST_F(Vst2Module, HostBypassDelaysTheAudioByTheReportedLatency)
{
  StartUp("Vantrel Test Host");
  Run(0.1, 0.0);  // let the latency reach the host
  const int latency = mPlug.I32(kOffInitialDelay);
  ASSERT_EQ(latency, kLimiterLatency);
  ASSERT_EQ(mPlug.Dispatch(effSetBypass, 0, 1), 1);
  std::vector<float> in(kBlock), outL(kBlock), outR(kBlock);
  for (int i = 0; i < kBlock; ++i)
    in[static_cast<size_t>(i)] = (i % 7 + 1) * 0.1f;
  float* ins[] = {in.data(), in.data()};
  float* outs[] = {outL.data(), outR.data()};
  mPlug.Process(ins, outs, kBlock);
  mPlug.Process(ins, outs, kBlock);
  for (int i = latency; i < kBlock; ++i)
    ASSERT_FLOAT_EQ(outL[static_cast<size_t>(i)], in[static_cast<size_t>(i - latency)]) << "frame " << i;
}

TEST_F(Vst2Module, ConcurrencyInstancesCreatedOnTwoThreads)
{
  constexpr int kPerThread = 3;
  std::vector<void*> a, b;
  auto create = [this](std::vector<void*>& out) {
    for (int i = 0; i < kPerThread; ++i)
      out.push_back(mModule.Instantiate());
  };
  std::thread t1(create, std::ref(a));
  std::thread t2(create, std::ref(b));
  t1.join();
  t2.join();
  std::vector<void*> all(a);
  all.insert(all.end(), b.begin(), b.end());
  for (size_t i = 0; i < all.size(); ++i)
  {
    ASSERT_NE(all[i], nullptr);
    Plugin p{all[i]};
    EXPECT_EQ(p.I32(kOffNumParams), kNumParams);
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(all[i], all[j]);
  }
  for (void* e : all)
    Plugin{e}.Dispatch(effClose);
}
}  // namespace

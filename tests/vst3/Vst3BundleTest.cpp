// Loads the built Vantrel3.vst3 bundle through a minimal host of our own (tests/vst3/TestHost.h,
// which shares no header with the plug-in) and checks what hosts see of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "tests/vst3/TestHost.h"

#ifndef VANTREL_VST3_BUNDLE
#error "VANTREL_VST3_BUNDLE must name the built bundle"
#endif

namespace {
using namespace hostabi;
using testhost::Instance;
using testhost::MemoryStream;
using testhost::Module;
using testhost::ParamChanges;

constexpr double kRate = 48000.0;
// Every Start and Programme call uses this rate. Programme's 4800-sample level cycle is 100 ms at
// 48 kHz.
constexpr int32_t kMaxBlock = 512;
constexpr uint32_t kLimiterLatency = 127;   // the limiter's look-ahead plus its detector delay
constexpr uint32_t kLimiterLatency96k = 134; // the same with the 2x true-peak detector's longer delay
constexpr size_t kFreshStateBytes = 1128;   // the state chunk of the defaults plus the bypass word
// The controller lists one entry more than this: the host bypass, at index kNumPluginParams. That
// is why ParamId(kNumPluginParams) gives the bypass id in later tests.
constexpr int kNumPluginParams = 14;
constexpr const char* kNeutralHost = "Bitwig Studio";  // a host without special rules

// A function-local static shares one module across all tests. It loads on first use and stays
// loaded for the whole run, and a failed load is reported by each test's SetUp rather than during
// static initialisation.
Module& Bundle()
{
  static Module module(VANTREL_VST3_BUNDLE);
  return module;
}

class Vst3Bundle : public testing::Test
{
protected:
  // An ASSERT in SetUp skips the test body when the bundle failed to load, and prints the module's
  // error text.
  void SetUp() override { ASSERT_TRUE(Bundle().Loaded()) << Bundle().Error(); }
  void* Factory() { return Bundle().Factory(); }
};

// Asks for stereo, activates the buses (a bus built by an arrangement request starts inactive)
// and sets up processing.
void Start(Instance& inst, int32_t sampleSize = kSample32, bool activateBuses = true)
{
  // The arrangements go in as one-element arrays. The request must return kOk, so Start fails the
  // test for a host whose stereo request is refused.
  uint64_t in = kStereo, out = kStereo;
  ASSERT_EQ(inst.P().setBusArrangements(inst.mProcessor, &in, 1, &out, 1), kOk);
  // Passing false leaves both buses inactive. The inactive-bus test relies on this to see whether
  // audio still reaches the output.
  if (activateBuses)
  {
    inst.C().activateBus(inst.mComponent, kAudio, kIn, 0, 1);
    inst.C().activateBus(inst.mComponent, kAudio, kOut, 0, 1);
  }
  // Set-up has to come before activation. The rate and block maximum given here are the ones the
  // plug-in runs with.
  ASSERT_EQ(inst.Setup(sampleSize, kRate, kMaxBlock), kOk);
  ASSERT_EQ(inst.Activate(true), kOk);
}

// Builds a 997 Hz sine scaled by amplitude. It is at full level for 2400 samples and at a quarter
// level for the next 2400, repeating every 4800. For example, sample 2400 falls in the quarter
// half, so its value is 0.25 * amplitude * sin(2π·997·2400/48000).
std::vector<double> Programme(size_t n, double amplitude)
{
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i)
    x[i] = amplitude * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / kRate) * (i % 4800 < 2400 ? 1.0 : 0.25);
  return x;
}

// Waits for the plug-in's idle thread to deliver count restarts (at most about two seconds).
bool WaitForRestarts(testhost::ComponentHandler& h, int count)
{
  // mRestartCount is atomic because the idle thread increments it. The final load checks again, so
  // a restart that lands during the last sleep still counts.
  for (int i = 0; i < 200 && h.mRestartCount.load() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return h.mRestartCount.load() >= count;
}

TEST_F(Vst3Bundle, FactoryDescribesOneAudioEffectClass)
{
  const FactoryV& f = Vt<FactoryV>(Factory());
  FactoryInfo fi{};
  ASSERT_EQ(f.getFactoryInfo(Factory(), &fi), kOk);
  EXPECT_STREQ(fi.vendor, "Orvalis");
  EXPECT_EQ(fi.flags, 0x10);  // strings are Unicode
  // The factory must expose exactly one class.
  EXPECT_EQ(f.countClasses(Factory()), 1);

  // The id's text form is F2AEE70D00DE4F4E4F72766C4F763533 on every platform.
  const uint8_t kClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'O', 'r', 'v', 'l', 'O', 'v', '5', '3'};
  ClassInfo ci{};
  ASSERT_EQ(f.getClassInfo(Factory(), 0, &ci), kOk);
  EXPECT_EQ(std::memcmp(ci.cid, kClassId, 16), 0);
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(ci.category, "Audio Module Class");
  EXPECT_STREQ(ci.name, "Vantrel3");
  // Index 1 is past the only class, so the call must fail.
  EXPECT_NE(f.getClassInfo(Factory(), 1, &ci), kOk);

  void* f2 = nullptr;
  // The second factory interface comes through queryInterface on the first. That adds a reference,
  // which is released at the end of this block.
  ASSERT_EQ(f.u.queryInterface(Factory(), kFactory2.Ptr(), &f2), kOk);
  ClassInfo2 c2{};
  ASSERT_EQ(Vt<FactoryV>(f2).getClassInfo2(f2, 0, &c2), kOk);
  EXPECT_EQ(std::memcmp(c2.cid, kClassId, 16), 0);
  EXPECT_EQ(c2.classFlags, 2u);
  EXPECT_STREQ(c2.subCategories, "Fx|Mastering");
  // The class-level vendor is empty. The vendor name is carried only by the factory info checked
  // above.
  EXPECT_STREQ(c2.vendor, "");
  EXPECT_STREQ(c2.version, "3.0.23");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.6.13");
  Vt<FactoryV>(f2).u.release(f2);

  // Another class id gives nothing.
  uint8_t other[16] = {};
  // obj starts as a non-null sentinel. This shows that a failed createInstance writes null rather
  // than leaving the pointer as it was.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_NE(f.createInstance(Factory(), reinterpret_cast<const char*>(other), kComponent.Ptr(), &obj), kOk);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3Bundle, OneObjectAnswersEveryInterfaceHostsAskFor)
{
  Instance inst(Bundle(), "Ardour");
  ASSERT_TRUE(inst.Ok());
  const Iid kAsked[] = {kUnknown, kComponent, kProcessor, kController, kController2, kUnitInfo, kMidiMapping,
                        kConnectionPoint, kInfoListener, kGainReduction};
  for (const Iid& iid : kAsked)
    EXPECT_NE(inst.Query(iid), nullptr);
  // The same sentinel trick checks that a refused query clears the out pointer.
  void* none = reinterpret_cast<void*>(1);
  // The stream interface is not one the component answers, so it must return kNoInterface.
  EXPECT_EQ(Vt<UnknownV>(inst.mComponent).queryInterface(inst.mComponent, kStream.Ptr(), &none), kNoInterface);
  EXPECT_EQ(none, nullptr);

  // Initialised twice (component, then controller): the host's name was asked once.
  EXPECT_EQ(inst.mHostApp.mNameQueries, 1);
  // Views other than the editor are refused; the editor view itself is tested in tests/editor.
  EXPECT_EQ(inst.E().createView(inst.mController, "parameters"), nullptr);

  void* units = inst.Query(kUnitInfo);
  EXPECT_EQ(Vt<UnitInfoV>(units).getUnitCount(units), 1);
  EXPECT_EQ(Vt<UnitInfoV>(units).getProgramListCount(units), 0);
  void* mapping = inst.Query(kMidiMapping);
  uint32_t id = 0;
  // No MIDI controller is mapped, so asking for controller 7 on bus 0, channel 0 fails.
  EXPECT_NE(Vt<MidiMappingV>(mapping).getMidiControllerAssignment(mapping, 0, 0, 7, &id), kOk);
  void* cp = inst.Query(kConnectionPoint);
  // Connecting the connection point to itself must succeed, and so must disconnecting it.
  EXPECT_EQ(Vt<ConnectionPointV>(cp).connect(cp, cp), kOk);
  EXPECT_EQ(Vt<ConnectionPointV>(cp).disconnect(cp, cp), kOk);
}

TEST_F(Vst3Bundle, FreshInstanceDeclaresOneStereoBusPerDirection)
{
  Instance inst(Bundle(), kNeutralHost);
  ASSERT_TRUE(inst.Ok());
  for (int32_t dir : {kIn, kOut})
  {
    SCOPED_TRACE(dir == kIn ? "input" : "output");
    ASSERT_EQ(inst.C().getBusCount(inst.mComponent, kAudio, dir), 1);
    BusInfo b{};
    ASSERT_EQ(inst.C().getBusInfo(inst.mComponent, kAudio, dir, 0, &b), kOk);
    EXPECT_EQ(b.channelCount, 2);
    // Bus names give the bus number and channel range. A stereo bus reads "(1-2)" and a
    // one-channel bus reads "(1-1)".
    EXPECT_EQ(testhost::Narrow(b.name, 128), dir == kIn ? "Input 1 (1-2)" : "Output 1 (1-2)");
    EXPECT_EQ(b.busType, kMainBus);
    EXPECT_EQ(b.flags, static_cast<uint32_t>(kDefaultActive));
    EXPECT_EQ(inst.Arrangement(dir, 0), kStereo);
    // There is only one bus per direction, so index 1 is refused.
    EXPECT_NE(inst.C().getBusInfo(inst.mComponent, kAudio, dir, 1, &b), kOk);
    // There are no event buses in either direction.
    EXPECT_EQ(inst.C().getBusCount(inst.mComponent, kEvent, dir), 0);
  }
}

TEST_F(Vst3Bundle, BusArrangementRequestsUnderSeveralHosts)
{
  struct Case
  {
    const char* host;
    std::vector<uint64_t> in, out;
    Result result;
    const char* inName;   // the input bus afterwards
    uint64_t inArrangement;
    const char* outName;
  };
  // Accepted requests rename the buses by channel count. Refused requests return kFalse and leave
  // stereo in place: mono in with stereo out, empty lists, or two input buses. The last two host
  // names accept a mono request but keep their stereo buses.
  const Case kCases[] = {
    {kNeutralHost, {kStereo}, {kStereo}, kOk, "Input 1 (1-2)", kStereo, "Output 1 (1-2)"},
    {kNeutralHost, {kM}, {kM}, kOk, "Input 1 (1-1)", kM, "Output 1 (1-1)"},
    {kNeutralHost, {kL}, {kR}, kOk, "Input 1 (1-1)", kL, "Output 1 (1-1)"},          // any one speaker fits
    {kNeutralHost, {kLs | kRs}, {kLs | kRs}, kOk, "Input 1 (1-2)", kLs | kRs, "Output 1 (1-2)"},
    {kNeutralHost, {kM}, {kStereo}, kFalse, "Input 1 (1-2)", kStereo, "Output 1 (1-2)"},
    {kNeutralHost, {}, {}, kFalse, "Input 1 (1-2)", kStereo, "Output 1 (1-2)"},
    {kNeutralHost, {kStereo, kStereo}, {kStereo}, kFalse, "Input 1 (1-2)", kStereo, "Output 1 (1-2)"},
    {"Ardour", {kM}, {kM}, kOk, "Input 1 (1-2)", kStereo, "Output 1 (1-2)"},          // buses stay as they are
    {"Mixbus32C 8.1", {kM}, {kM}, kOk, "Input 1 (1-2)", kStereo, "Output 1 (1-2)"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.host << ", " << c.in.size() << " in, " << c.out.size() << " out, in[0] "
                                    << (c.in.empty() ? 0 : c.in[0]));
    Instance inst(Bundle(), c.host);
    ASSERT_TRUE(inst.Ok());
    // The requested arrangements are copied into local vectors, and their data pointers are what
    // the call receives.
    std::vector<uint64_t> in = c.in, out = c.out;
    EXPECT_EQ(inst.P().setBusArrangements(inst.mProcessor, in.data(), static_cast<int32_t>(in.size()), out.data(),
                                          static_cast<int32_t>(out.size())),
              c.result);
    // BusNames returns every bus of a direction. Comparing against a one-element vector therefore
    // also checks that exactly one bus is left.
    EXPECT_EQ(inst.BusNames(kIn), std::vector<std::string>{c.inName});
    EXPECT_EQ(inst.BusNames(kOut), std::vector<std::string>{c.outName});
    EXPECT_EQ(inst.Arrangement(kIn, 0), c.inArrangement);
  }
}

TEST_F(Vst3Bundle, ParametersAsHostsListThem)
{
  struct Expected { const char* title; const char* units; bool automatable; };
  // The rows follow the controller's index order. The last entry, the host bypass, is not in the
  // table and is checked separately.
  const Expected kParams[kNumPluginParams] = {
    {"GUI Scale", "", false}, {"Toggle Tooltips", "", false}, {"Measurement Mode", "", true},
    {"Sync Off/On", "", true}, {"Mono Off/On", "", true}, {"MatchMode relative/absolute", "", true},
    {"Target Level", "LUFS", true}, {"TP Ceiling", "dBTP", true}, {"Match Gain", "LU", true},
    {"Limiter off/on", "", true}, {"Bypass off/on", "", true}, {"Reset Meter", "", true},
    {"Gain Match", "", true}, {"Online Update Check", "", false},
  };
  Instance inst(Bundle(), "Ardour");
  ASSERT_TRUE(inst.Ok());
  // The count is the plug-in's own parameters plus the one bypass entry.
  ASSERT_EQ(inst.E().getParameterCount(inst.mController), kNumPluginParams + 1);
  std::vector<uint32_t> ids;
  for (int i = 0; i < kNumPluginParams + 1; ++i)
  {
    SCOPED_TRACE(testing::Message() << "parameter " << i);
    ParamInfo info{};
    ASSERT_EQ(inst.E().getParameterInfo(inst.mController, i, &info), kOk);
    ids.push_back(info.id);
    // The bypass entry must carry both the bypass and automate flags. It must also have a step
    // count of 1, making it a two-state switch, and default to off.
    if (i == kNumPluginParams)
    {
      EXPECT_EQ(info.flags & (kIsBypass | kCanAutomate), kIsBypass | kCanAutomate);
      EXPECT_EQ(info.stepCount, 1);
      EXPECT_EQ(info.defaultNormalized, 0.0);
      continue;
    }
    EXPECT_EQ(testhost::Narrow(info.title, 128), kParams[i].title);
    EXPECT_EQ(testhost::Narrow(info.units, 128), kParams[i].units);
    EXPECT_EQ((info.flags & kCanAutomate) != 0, kParams[i].automatable);
    // None of the plug-in's own parameters may carry the bypass flag, so hosts find exactly one
    // bypass.
    EXPECT_EQ(info.flags & kIsBypass, 0);
  }
  // After sorting, any duplicate ids sit next to each other. Finding no equal neighbours therefore
  // proves all ids are distinct.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "parameter ids must be distinct";
  // An index one past the end, with a null info pointer, must fail.
  EXPECT_NE(inst.E().getParameterInfo(inst.mController, kNumPluginParams + 1, nullptr), kOk);

  // Plain values as Ardour reads them.
  const uint32_t target = inst.ParamId(inst.ParamIndex("Target Level"));
  EXPECT_NEAR(inst.Plain(target), -23.0, 1e-9);
  // The mapping is linear over -72..0. A normalised 0.5 gives -72 + 0.5 × 72 = -36.
  EXPECT_NEAR(inst.E().normalizedParamToPlain(inst.mController, target, 0.5), -36.0, 1e-9);  // -72 .. 0
  char16_t text[128] = {};
  // The text is produced for the parameter's current normalised value, which is the default. It is
  // formatted with one decimal.
  ASSERT_EQ(inst.E().getParamStringByValue(inst.mController, target, inst.E().getParamNormalized(inst.mController, target), text), kOk);
  EXPECT_EQ(testhost::Narrow(text, 128), "-23.0");
}

TEST_F(Vst3Bundle, SingleAndDoublePrecisionGiveTheSameOutput)
{
  // 64-bit blocks of 256, 32-bit blocks of 256 and 32-bit blocks of 1500 (above the set-up
  // maximum of 512) must all give the same signal.
  const std::vector<double> input = Programme(9600, 1.2);
  struct Run { int32_t sampleSize; size_t block; };
  const Run kRuns[] = {{kSample64, 256}, {kSample32, 256}, {kSample32, 1500}};
  std::vector<std::vector<double>> outputs;
  for (const Run& run : kRuns)
  {
    Instance inst(Bundle(), kNeutralHost);
    ASSERT_TRUE(inst.Ok());
    Start(inst, run.sampleSize);
    std::vector<double> out;
    // The last block can be shorter. With 9600 samples in blocks of 1500, there are six full
    // blocks (9000 samples) and a final block of 600.
    for (size_t pos = 0; pos < input.size(); pos += run.block)
    {
      const size_t n = std::min(run.block, input.size() - pos);
      // Both channels carry the same signal. Process writes its output back into l and r, and only
      // the left channel is collected.
      std::vector<double> l(input.begin() + pos, input.begin() + pos + n), r = l;
      ASSERT_EQ(inst.Process(run.sampleSize, l, r), kOk);
      out.insert(out.end(), l.begin(), l.end());
    }
    outputs.push_back(out);
  }
  // Non-zero energy shows the reference run is not silent. Otherwise matching outputs would prove
  // nothing.
  double energy = 0.0;
  for (double v : outputs[0]) energy += v * v;
  EXPECT_GT(energy, 0.0);
  for (size_t k = 1; k < outputs.size(); ++k)
    for (size_t i = 0; i < input.size(); ++i)
      ASSERT_NEAR(outputs[k][i], outputs[0][i], 1e-5) << "run " << k << ", sample " << i;  // float rounding
}

TEST_F(Vst3Bundle, ChannelsOfAnInactiveBusAreConnectedOnlyInAudacityAndCakewalk)
{
  struct Case { const char* host; bool expectSignal; };
  const Case kCases[] = {{"Audacity", true}, {"Cakewalk by BandLab", true}, {kNeutralHost, false}, {"Ardour", false}};
  const std::vector<double> input = Programme(2048, 0.5);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.host);
    Instance inst(Bundle(), c.host);
    ASSERT_TRUE(inst.Ok());
    Start(inst, kSample32, /*activateBuses=*/false);
    double energy = 0.0;
    for (size_t pos = 0; pos < input.size(); pos += 256)
    {
      // 2048 is exactly eight blocks of 256, so pos + 256 never runs past the input.
      std::vector<double> l(input.begin() + pos, input.begin() + pos + 256), r = l;
      ASSERT_EQ(inst.Process(kSample32, l, r), kOk);
      for (double v : l) energy += v * v;
    }
    // Energy stays at zero only if every output sample is zero. So "no signal" here means the
    // inactive bus delivered pure silence.
    EXPECT_EQ(energy > 0.0, c.expectSignal);
  }
}

TEST_F(Vst3Bundle, HostInputIsChecked)
{
  Instance inst(Bundle(), kNeutralHost);
  ASSERT_TRUE(inst.Ok());
  // A sample rate of zero is refused.
  ProcSetup bad{kRealtime, kSample32, kMaxBlock, 0.0};
  EXPECT_NE(inst.P().setupProcessing(inst.mProcessor, &bad), kOk);
  // Sample size 7 is neither known size, so it is refused.
  bad = {kRealtime, 7, kMaxBlock, kRate};
  EXPECT_NE(inst.P().setupProcessing(inst.mProcessor, &bad), kOk);
  // Supported rates run from 8 kHz to 768 kHz.
  for (const auto& [rate, accepted] : std::vector<std::pair<double, bool>>{
         {2.0, false}, {7999.0, false}, {8000.0, true}, {768000.0, true}, {768001.0, false}, {16e6, false},
         {2147483647.0, false}})
  {
    // Each end of the range is tested from both sides: 7999 and 768001 are refused, while 8000 and
    // 768000 are accepted.
    SCOPED_TRACE(rate);
    ProcSetup setup{kRealtime, kSample32, kMaxBlock, rate};
    EXPECT_EQ(inst.P().setupProcessing(inst.mProcessor, &setup) == kOk, accepted);
  }
  // A normal start after the refused set-ups shows those refusals left the instance usable.
  Start(inst);
  EXPECT_EQ(inst.P().canProcessSampleSize(inst.mProcessor, kSample64), kOk);

  // Null channel arrays and null channel pointers are read as silence and skipped.
  std::vector<float> out(kMaxBlock * 4, 1.f);
  // The left output points at real memory and the right output pointer is null. The input bus
  // below has no channel array at all.
  void* outPtrs[2] = {out.data(), nullptr};
  BusBuffers in{2, 0, nullptr};
  BusBuffers outBus{2, 0, outPtrs};
  Data d{};
  d.sampleSize = kSample32;
  d.numSamples = static_cast<int32_t>(out.size());  // above the set-up maximum
  d.numInputs = 1;
  d.numOutputs = 1;
  d.inputs = &in;
  d.outputs = &outBus;
  EXPECT_EQ(inst.ProcessRaw(d), kOk);
  // The null input is read as silence. Every left sample, including those beyond the set-up
  // maximum, must become exactly zero.
  for (float v : out) ASSERT_EQ(v, 0.f);
  // A negative sample count is refused.
  d.numSamples = -1;
  EXPECT_NE(inst.ProcessRaw(d), kOk);
  d.numSamples = 16;
  d.numInputs = 1;
  d.inputs = nullptr;
  // A null bus array while numInputs is 1 is refused. This differs from a null channel array
  // inside a bus, which was accepted above.
  EXPECT_NE(inst.ProcessRaw(d), kOk);
  BusInfo b{};
  // A negative bus index is refused.
  EXPECT_NE(inst.C().getBusInfo(inst.mComponent, kAudio, kIn, -1, &b), kOk);
  // Output bus index 5 does not exist, so activating it is refused.
  EXPECT_NE(inst.C().activateBus(inst.mComponent, kAudio, kOut, 5, 1), kOk);
}

TEST_F(Vst3Bundle, StateStreamCarriesTheChunkAndTheBypassWord)
{
  Instance fresh(Bundle(), kNeutralHost);
  ASSERT_TRUE(fresh.Ok());
  const std::vector<uint8_t> freshState = fresh.ComponentState();
  EXPECT_EQ(freshState.size(), kFreshStateBytes);
  ASSERT_GE(freshState.size(), 4u);
  // The chunk starts with a RIFF header.
  EXPECT_EQ(std::memcmp(freshState.data(), "RIFF", 4), 0);

  for (const bool bypass : {false, true})
  {
    SCOPED_TRACE(bypass ? "saved bypassed" : "saved running");
    Instance a(Bundle(), kNeutralHost);
    ASSERT_TRUE(a.Ok());
    Start(a);
    const uint32_t target = a.ParamId(a.ParamIndex("Target Level"));
    const uint32_t bypassId = a.ParamId(kNumPluginParams);
    a.SetPlainThroughProcess(target, -16.0);
    a.SetPlainThroughProcess(bypassId, bypass ? 1.0 : 0.0);
    const std::vector<uint8_t> state = a.ComponentState();
    ASSERT_GE(state.size(), 4u);
    // The bypass word is the final four bytes, little-endian 1 or 0.
    const uint8_t kWordOn[4] = {1, 0, 0, 0}, kWordOff[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(state.data() + state.size() - 4, bypass ? kWordOn : kWordOff, 4), 0);

    Instance b(Bundle(), kNeutralHost);
    ASSERT_TRUE(b.Ok());
    // b's bypass is switched on first. A restore that ignored the saved word would leave it at 1
    // and fail the check below.
    if (!bypass) b.E().setParamNormalized(b.mController, bypassId, 1.0);  // must be cleared by the restore
    MemoryStream s;
    s.mBytes = state;
    ASSERT_EQ(b.C().setState(b.mComponent, &s), kOk);
    EXPECT_NEAR(b.Plain(target), -16.0, 1e-9);
    EXPECT_EQ(b.E().getParamNormalized(b.mController, bypassId), bypass ? 1.0 : 0.0);
  }
}

TEST_F(Vst3Bundle, StateInsideALargerStreamIsReadFromItsOwnPosition)
{
  Instance a(Bundle(), kNeutralHost);
  ASSERT_TRUE(a.Ok());
  Start(a);
  const uint32_t target = a.ParamId(a.ParamIndex("Target Level"));
  a.SetPlainThroughProcess(target, -16.0);
  const std::vector<uint8_t> state = a.ComponentState();
  ASSERT_FALSE(state.empty());

  // 48 bytes of other data before the state and more after it, as a host's project file holds it.
  constexpr size_t kPrefix = 48;
  MemoryStream s;
  // The state is placed between 48 bytes of 'x' and 64 bytes of 0x7F. Reading starts at the
  // prefix's end.
  s.mBytes.assign(kPrefix, 'x');
  s.mBytes.insert(s.mBytes.end(), state.begin(), state.end());
  s.mBytes.insert(s.mBytes.end(), 64, 0x7F);
  s.mPos = kPrefix;

  Instance b(Bundle(), kNeutralHost);
  ASSERT_TRUE(b.Ok());
  ASSERT_EQ(b.C().setState(b.mComponent, &s), kOk);
  EXPECT_NEAR(b.Plain(target), -16.0, 1e-9);
  EXPECT_EQ(b.E().getParamNormalized(b.mController, b.ParamId(kNumPluginParams)), 0.0);  // not text from the chunk
  EXPECT_EQ(s.mPos, static_cast<int64_t>(kPrefix + state.size()));                    // just after the bypass word
}

TEST_F(Vst3Bundle, ReadErrorsEndTheStateExceptInWavelab)
{
  Instance a(Bundle(), kNeutralHost);
  ASSERT_TRUE(a.Ok());
  Start(a);
  const uint32_t target = a.ParamId(a.ParamIndex("Target Level"));
  a.SetPlainThroughProcess(target, -16.0);
  const std::vector<uint8_t> state = a.ComponentState();

  struct Case { const char* host; double expectedTarget; };
  // The first two host names keep the values read before the error. The neutral host discards
  // them, so it stays at the default of -23.
  const Case kCases[] = {{"WaveLab Pro 11", -16.0}, {"WaveLab Elements 11", -16.0}, {kNeutralHost, -23.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.host);
    Instance b(Bundle(), c.host);
    ASSERT_TRUE(b.Ok());
    MemoryStream s;
    s.mBytes = state;
    s.mFailAt = 600;  // inside the parameter text
    // The result is not checked because it differs between these hosts. Only the applied target
    // level is compared.
    b.C().setState(b.mComponent, &s);
    EXPECT_NEAR(b.Plain(target), c.expectedTarget, 1e-9);
  }

  // A state cut short inside its text applies nothing and is refused.
  for (const size_t cut : {size_t{30}, state.size() / 2, state.size() - 6})
  {
    SCOPED_TRACE(cut);
    Instance e(Bundle(), kNeutralHost);
    MemoryStream cutShort;
    cutShort.mBytes.assign(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(e.C().setState(e.mComponent, &cutShort), kFalse);
    // Nothing is applied, so the target stays at its default of -23.
    EXPECT_NEAR(e.Plain(target), -23.0, 1e-9);
  }

  // A stream that ends before the bypass word is refused; the parameters stay as read.
  Instance d(Bundle(), kNeutralHost);
  MemoryStream s;
  // Dropping two bytes loses only half of the bypass word. The parameters are read in full,
  // keeping -16, yet setState still returns kFalse.
  s.mBytes.assign(state.begin(), state.end() - 2);
  EXPECT_EQ(d.C().setState(d.mComponent, &s), kFalse);
  EXPECT_NEAR(d.Plain(target), -16.0, 1e-9);
}

// The restarts come from the plug-in's idle thread while the host reacts on it.
class Vst3BundleConcurrency : public Vst3Bundle
{
};

TEST_F(Vst3BundleConcurrency, LatencyChangesRestartTheComponentOutsideHostCalls)
{
  Instance inst(Bundle(), "Ardour");
  ASSERT_TRUE(inst.Ok());
  inst.mHandler.mReactLikeArdour = &inst;  // re-activates from inside restartComponent
  Start(inst);
  // The first restart follows activation, when the limiter's latency becomes known.
  ASSERT_TRUE(WaitForRestarts(inst.mHandler, 1)) << "no restart for the limiter's latency";
  EXPECT_EQ(inst.P().getLatencySamples(inst.mProcessor), kLimiterLatency);

  // The count is taken before the change, so the wait looks for one restart more than already
  // seen.
  const int before = inst.mHandler.mRestartCount.load();
  const uint32_t limiter = inst.ParamId(inst.ParamIndex("Limiter off/on"));
  inst.SetPlainThroughProcess(limiter, 0.0);
  ASSERT_TRUE(WaitForRestarts(inst.mHandler, before + 1)) << "no restart after the limiter was switched off";
  EXPECT_EQ(inst.P().getLatencySamples(inst.mProcessor), 0u);

  // The handler's recorded lists are written from the idle thread, so they are read under its
  // mutex.
  std::lock_guard<std::mutex> lock(inst.mHandler.mMutex);
  EXPECT_EQ(inst.mHandler.mRestartsInsideHostCall, 0);
  ASSERT_FALSE(inst.mHandler.mLatencyAfterRestart.empty());
  // The first recorded latency is the limiter's. The last is zero, after the limiter was switched
  // off.
  EXPECT_EQ(inst.mHandler.mLatencyAfterRestart.front(), kLimiterLatency);
  EXPECT_EQ(inst.mHandler.mLatencyAfterRestart.back(), 0u);
  // Each restart must carry the latency flag, the parameter-values flag, or both.
  for (int32_t flags : inst.mHandler.mRestarts)
    EXPECT_NE(flags & (kLatencyChanged | kParamValuesChanged), 0);
}

// The latency depends on the rate: a new rate whose latency differs restarts the component
// with the latency flag, and the host then reads the new value.
TEST_F(Vst3BundleConcurrency, ARateChangeRestartsTheComponentWithTheRatesLatency)
{
  Instance inst(Bundle(), "Ardour");
  ASSERT_TRUE(inst.Ok());
  Start(inst);
  ASSERT_TRUE(WaitForRestarts(inst.mHandler, 1)) << "no restart for the limiter's latency";
  ASSERT_EQ(inst.P().getLatencySamples(inst.mProcessor), kLimiterLatency);
  struct Case { double rate; uint32_t latency; };
  // 96 kHz and 88.2 kHz give the longer latency, and 44.1 kHz gives the same latency as 48 kHz.
  // Each row therefore changes the latency: 127 → 134 → 127 → 134, so every row expects one
  // restart.
  const Case kCases[] = {{96000.0, kLimiterLatency96k}, {44100.0, kLimiterLatency}, {88200.0, kLimiterLatency96k}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.rate);
    const int before = inst.mHandler.mRestartCount.load();
    // The component is deactivated, set up at the new rate, and activated again, in that order.
    ASSERT_EQ(inst.Activate(false), kOk);
    ASSERT_EQ(inst.Setup(kSample32, c.rate, kMaxBlock), kOk);
    ASSERT_EQ(inst.Activate(true), kOk);
    ASSERT_TRUE(WaitForRestarts(inst.mHandler, before + 1)) << "no restart for the new rate's latency";
    EXPECT_EQ(inst.P().getLatencySamples(inst.mProcessor), c.latency);
  }
  std::lock_guard<std::mutex> lock(inst.mHandler.mMutex);
  for (int32_t flags : inst.mHandler.mRestarts)
    EXPECT_NE(flags & kLatencyChanged, 0);
}

TEST_F(Vst3Bundle, GainReductionIsZeroWithAndWithoutBypass)
{
  Instance inst(Bundle(), kNeutralHost);
  ASSERT_TRUE(inst.Ok());
  Start(inst);
  void* gr = inst.Query(kGainReduction);
  ASSERT_NE(gr, nullptr);
  const uint32_t bypassId = inst.ParamId(kNumPluginParams);
  for (const double bypass : {0.0, 1.0})
  {
    // Bypass is set through processing so that the next block already runs with it.
    inst.SetPlainThroughProcess(bypassId, bypass);
    std::vector<double> l = Programme(1024, 1.5), r = l;
    inst.Process(kSample32, l, r);
    // The value must be zero even for an input of amplitude 1.5, with and without bypass.
    EXPECT_EQ(Vt<GainReductionV>(gr).getGainReductionValueInDb(gr), 0.0) << "bypass " << bypass;
  }
}

TEST_F(Vst3Bundle, SurvivesArdoursCallSequence)
{
  // createInstance, two initialise calls, the queries, handler, buses, parameters, state
  // synchronisation, bus activation and arrangement, set-up, processing with a rolling
  // context, state both ways, then terminate and release twice (the Instance's end).
  Instance inst(Bundle(), "Ardour");
  ASSERT_TRUE(inst.Ok());
  void* cp = inst.Query(kConnectionPoint);
  ASSERT_NE(cp, nullptr);
  Vt<ConnectionPointV>(cp).connect(cp, cp);
  for (int i = 0; i < inst.E().getParameterCount(inst.mController); ++i)
  {
    ParamInfo info{};
    inst.E().getParameterInfo(inst.mController, i, &info);
  }
  MemoryStream sync;
  ASSERT_EQ(inst.C().getState(inst.mComponent, &sync), kOk);
  // The stream is rewound so the controller reads the component state from its start.
  sync.mPos = 0;
  EXPECT_EQ(inst.E().setComponentState(inst.mController, &sync), kOk);
  inst.E().setKnobMode(inst.mController, 2);

  inst.C().activateBus(inst.mComponent, kAudio, kIn, 0, 1);
  inst.C().activateBus(inst.mComponent, kAudio, kOut, 0, 1);
  // (1 << 2) - 1 equals 3, the left and right speaker bits, written as a raw mask.
  uint64_t in = (uint64_t{1} << 2) - 1, out = (uint64_t{1} << 2) - 1;
  ASSERT_EQ(inst.P().setBusArrangements(inst.mProcessor, &in, 1, &out, 1), kOk);
  // The block maximum is 1024, which matches the blocks processed below.
  ASSERT_EQ(inst.Setup(kSample32, kRate, 1024), kOk);
  ASSERT_EQ(inst.Activate(true), kOk);

  Context ctx{};
  ctx.state = kPlaying | kTempoValid;
  ctx.sampleRate = kRate;
  ctx.tempo = 120.0;
  // Twenty blocks of 1024 are processed, with projectTimeSamples advancing by 1024 each time. The
  // context describes continuous playback from sample 0 to 19456.
  for (int block = 0; block < 20; ++block)
  {
    std::vector<double> l = Programme(1024, 0.8), r = l;
    ctx.projectTimeSamples = block * 1024;
    ASSERT_EQ(inst.Process(kSample32, l, r, nullptr, &ctx), kOk);
  }
  MemoryStream comp, ctrl;
  ASSERT_EQ(inst.C().getState(inst.mComponent, &comp), kOk);
  ASSERT_EQ(inst.E().getState(inst.mController, &ctrl), kOk);
  // The component is deactivated before both states are restored.
  ASSERT_EQ(inst.Activate(false), kOk);
  comp.mPos = 0;
  ctrl.mPos = 0;
  EXPECT_EQ(inst.C().setState(inst.mComponent, &comp), kOk);
  // The component stream is rewound again because setState consumed it. The controller then syncs
  // from the same bytes.
  comp.mPos = 0;
  EXPECT_EQ(inst.E().setComponentState(inst.mController, &comp), kOk);
  EXPECT_EQ(inst.E().setState(inst.mController, &ctrl), kOk);
}

} // namespace

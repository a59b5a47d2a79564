// The VST3 wrapper with the plug-in's adaptations around a small stand-in plug-in, in process:
// the host rules (Ardour and Mixbus buses, Audacity and Cakewalk channels, Wavelab state reads)
// and the latency restart, independent of the plug-in's own processing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/iplug/IPlugVST3.h"
#include "plugin/wrappers/Vantrel3VST3.h"
#include "tests/vst3/TestHost.h"

namespace {
using namespace hostabi;
using testhost::Instance;
using testhost::MemoryStream;

constexpr double kRate = 48000.0;
constexpr int32_t kMaxBlock = 256;
// The restart test expects the latency read back after re-activation to equal exactly this value.
constexpr int kStandInLatency = 127;
constexpr double kStandInGain = 0.5;
// Matches no row of StandInHostId, so this host gets id 0.
constexpr const char* kNeutralHost = "Bitwig Studio";

// Host ids of the host table that the adaptations test (id by the first matching name).
int StandInHostId(const char* name)
{
  struct Row { const char* text; int id; };
  // Rows are tried in order and the first substring match wins. The longer name sharing a prefix
  // therefore comes first; otherwise the shorter name would take it and give id 31 instead of 32.
  const Row kRows[] = {{"Cakewalk", 5}, {"Ardour", 28}, {"WaveLab Elements", 32}, {"WaveLab", 31},
                       {"Audacity", 39}, {"Mixbus32C", 50}};
  for (const Row& r : kRows)
    if (std::strstr(name, r.text)) return r.id;
  return 0;
}

iplug::Config StandInConfig()
{
  iplug::Config c;
  c.nParams = 2;
  c.nPresets = 1;
  // A mono and a stereo layout, the two arrangements the bus tests ask for.
  c.channelIOStr = "1-1 2-2";
  c.pluginName = "Stand-in";
  c.mfrName = "Tests";
  c.vendorVersion = 0x00010000;
  c.uniqueID = iplug::FourCharCode("Stnd");
  c.mfrID = iplug::FourCharCode("Test");
  return c;
}

// Parameter 0 switches a latency on and off; parameter 1 is a plain value for the state tests.
// Processing multiplies every connected input by a fixed gain.
class StandIn : public iplug::IPlugVST3
{
public:
  StandIn() : IPlugVST3(StandInConfig())
  {
    GetParam(0)->InitEnum("Latency", 0, {"off", "on"});
    GetParam(1)->InitDouble("Level", 0.0, -10.0, 10.0, 0.1);
    SetHostIdFunction(&StandInHostId);
  }
  // The latency follows parameter 0 only after a host has been identified. A host change of
  // parameter 1 sets parameter 0 to 1.0 from inside this handler, and the edit tests see that as
  // begin, perform and end for id 0.
  void OnParamChange(int idx, iplug::ParamSource source, int) override
  {
    if (idx == 0 && GetHost() != iplug::kHostNotIdentified)
      SetLatency(GetParam(0)->Bool() ? kStandInLatency : 0);
    // A host change of the level makes the plug-in report a value of its own (as "Gain Match"
    // sets "Match Gain"), here on the audio thread.
    if (idx == 1 && source == iplug::kSourceHost)
      SetParameterValue(0, 1.0);
  }
  // Writes both outputs on every call. A channel at or past the connected input count gets zeros,
  // which is how the tests detect an input that is not processed.
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override
  {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i)
        outputs[c][i] = c < NInChansConnected() ? kStandInGain * inputs[c][i] : 0.0;
  }
};

void* NewComponent()
{
  // The component query adds a reference and release() drops the creation reference. The returned
  // pointer then holds the single reference that Instance's adopting constructor takes over.
  auto* w = new vantrel::Vantrel3VST3(std::make_unique<StandIn>(), iplug::vst3::ClassDescription{});
  void* component = nullptr;
  w->queryInterface(kComponent.Ptr(), &component);
  w->release();
  return component;
}

void Start(Instance& inst, bool activateBuses)
{
  if (activateBuses)
  {
    inst.C().activateBus(inst.mComponent, kAudio, kIn, 0, 1);
    inst.C().activateBus(inst.mComponent, kAudio, kOut, 0, 1);
  }
  // ASSERT in a void helper leaves only this function, so the caller goes on after a failed step.
  ASSERT_EQ(inst.Setup(kSample32, kRate, kMaxBlock), kOk);
  ASSERT_EQ(inst.Activate(true), kOk);
}

// For each host, a mono-in, mono-out request is accepted. The hosts whose cases list stereo keep a
// stereo input named for channels 1-2, while the others take the mono bus. A mono input with a
// stereo output is refused with kFalse in every case.
TEST(Vst3Adaptations, ArdourAndMixbusKeepTheirBusesOthersGetTheRequestedOnes)
{
  struct Case { const char* host; const char* inName; uint64_t arrangement; };
  const Case kCases[] = {{kNeutralHost, "Input 1 (1-1)", kM}, {"Ardour", "Input 1 (1-2)", kStereo},
                         {"Mixbus32C", "Input 1 (1-2)", kStereo}, {"Audacity", "Input 1 (1-1)", kM}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.host);
    Instance inst(NewComponent(), c.host);
    ASSERT_TRUE(inst.Ok());
    uint64_t in = kM, out = kM;
    EXPECT_EQ(inst.P().setBusArrangements(inst.mProcessor, &in, 1, &out, 1), kOk);
    EXPECT_EQ(inst.BusNames(kIn), std::vector<std::string>{c.inName});
    EXPECT_EQ(inst.Arrangement(kIn, 0), c.arrangement);
    uint64_t stereo = kStereo;
    EXPECT_EQ(inst.P().setBusArrangements(inst.mProcessor, &in, 1, &stereo, 1), kFalse);
  }
}

// Only the last case activates the buses. The two hosts with expectSignal pass audio anyway.
// Sample 10 should be 0.5 × 0.5 = 0.25 on the left and -0.25 on the right, values exact in float,
// so EXPECT_EQ holds.
TEST(Vst3Adaptations, AnInactiveBusIsProcessedOnlyInAudacityAndCakewalk)
{
  struct Case { const char* host; bool activate; bool expectSignal; };
  const Case kCases[] = {{"Audacity", false, true}, {"Cakewalk", false, true}, {kNeutralHost, false, false},
                         {"Ardour", false, false}, {kNeutralHost, true, true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.host << (c.activate ? ", buses activated" : ", buses not activated"));
    Instance inst(NewComponent(), c.host);
    ASSERT_TRUE(inst.Ok());
    Start(inst, c.activate);
    std::vector<double> l(kMaxBlock, 0.5), r(kMaxBlock, -0.5);
    ASSERT_EQ(inst.Process(kSample32, l, r), kOk);
    EXPECT_EQ(l[10], c.expectSignal ? kStandInGain * 0.5 : 0.0);
    EXPECT_EQ(r[10], c.expectSignal ? kStandInGain * -0.5 : 0.0);
  }
}

TEST(Vst3Adaptations, RebuiltBusesKeepTheActivationOfTheBusesTheyReplace)
{
  // The call order does not tie activation to arrangement: a host may activate first.
  struct Case { const char* order; bool inFirst, outFirst, bothAfter, expectSignal; };
  // Signal passes only when both buses are active by the time processing starts, whether they were
  // activated before or after the rearrangements. One active side alone leaves the output at zero.
  const Case kCases[] = {
    {"activate, then arrange mono and stereo", true, true, false, true},
    {"arrange mono and stereo, then activate", false, false, true, true},
    {"only the input activated, then arrange", true, false, false, false},
    {"only the output activated, then arrange", false, true, false, false},
    {"never activated", false, false, false, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.order);
    Instance inst(NewComponent(), kNeutralHost);
    ASSERT_TRUE(inst.Ok());
    if (c.inFirst) inst.C().activateBus(inst.mComponent, kAudio, kIn, 0, 1);
    if (c.outFirst) inst.C().activateBus(inst.mComponent, kAudio, kOut, 0, 1);
    uint64_t mono = kM, stereo = kStereo;
    // Mono, then stereo rebuilds the buses twice; an activation made before must survive both.
    ASSERT_EQ(inst.P().setBusArrangements(inst.mProcessor, &mono, 1, &mono, 1), kOk);
    ASSERT_EQ(inst.P().setBusArrangements(inst.mProcessor, &stereo, 1, &stereo, 1), kOk);
    Start(inst, c.bothAfter);
    std::vector<double> l(kMaxBlock, 0.5), r(kMaxBlock, -0.5);
    ASSERT_EQ(inst.Process(kSample32, l, r), kOk);
    EXPECT_EQ(l[10], c.expectSignal ? kStandInGain * 0.5 : 0.0);
    EXPECT_EQ(r[10], c.expectSignal ? kStandInGain * -0.5 : 0.0);
  }
}

TEST(Vst3Adaptations, SingleAndDoublePrecisionAndLongBlocksAgree)
{
  for (const int32_t size : {kSample32, kSample64})
  {
    SCOPED_TRACE(size == kSample32 ? "32-bit" : "64-bit");
    Instance inst(NewComponent(), kNeutralHost);
    ASSERT_TRUE(inst.Ok());
    Start(inst, true);
    // 5 × 256 + 3 = 1283 samples. Inputs range from 0.25 to 0.349, and the 1e-7 tolerance covers
    // float rounding on the 32-bit pass.
    std::vector<double> l(5 * kMaxBlock + 3), r(l.size());  // longer than the set-up maximum
    for (size_t i = 0; i < l.size(); ++i)
    {
      l[i] = 0.25 + 0.001 * static_cast<double>(i % 100);
      r[i] = -l[i];
    }
    const std::vector<double> in = l;
    ASSERT_EQ(inst.Process(size, l, r), kOk);
    for (size_t i = 0; i < l.size(); ++i)
      ASSERT_NEAR(l[i], kStandInGain * in[i], 1e-7) << "sample " << i;
  }
}

TEST(Vst3Adaptations, ReadErrorsAreToleratedOnlyInWavelab)
{
  // Saves a state with level 7.5, then loads it into fresh instances through a stream that fails
  // once at byte 5. The hosts with ids 31 and 32 accept it and end at 7.5. The neutral host gets
  // kFalse and keeps level 0.0.
  Instance a(NewComponent(), kNeutralHost);
  ASSERT_TRUE(a.Ok());
  a.E().setParamNormalized(a.mController, 1, a.E().plainParamToNormalized(a.mController, 1, 7.5));
  const std::vector<uint8_t> state = a.ComponentState();
  // More than eight bytes, so byte 5 lies inside the data.
  ASSERT_GT(state.size(), 8u);

  struct Case { const char* host; Result result; double level; };
  const Case kCases[] = {{"WaveLab Pro 11", kOk, 7.5}, {"WaveLab Elements 11", kOk, 7.5}, {kNeutralHost, kFalse, 0.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.host);
    Instance b(NewComponent(), c.host);
    ASSERT_TRUE(b.Ok());
    MemoryStream s;
    s.mBytes = state;
    s.mFailAt = 5;  // inside the first parameter value
    EXPECT_EQ(b.C().setState(b.mComponent, &s), c.result);
    EXPECT_NEAR(b.Plain(1), c.level, 1e-9);
  }
}

// A host stream that never ends: every read delivers all it is asked for.
struct EndlessStream
{
  static Result Query(void* self, const char* iid, void** obj)
  {
    *obj = kStream.Is(iid) || kUnknown.Is(iid) ? self : nullptr;
    return *obj ? kOk : kNoInterface;
  }
  static uint32_t Ref(void*) { return 1; }
  static Result Read(void* self, void* buffer, int32_t n, int32_t* got)
  {
    // Every request is filled with zeros and reported as complete. Seek echoes the target and tell
    // reports 0, so only the reader's own limit can end the reading.
    std::memset(buffer, 0, static_cast<size_t>(n));
    static_cast<EndlessStream*>(self)->mDelivered += n;
    *got = n;
    return kOk;
  }
  static Result Write(void*, void*, int32_t, int32_t*) { return kFalse; }
  static Result Seek(void*, int64_t pos, int32_t, int64_t* result)
  {
    if (result) *result = pos;
    return kOk;
  }
  static Result Tell(void*, int64_t* pos)
  {
    *pos = 0;
    return kOk;
  }
  // The vtable pointer is the first member, so the struct's address can be passed where a host
  // stream is expected.
  const testhost::StreamV* mVtbl = &kVtbl;
  int64_t mDelivered = 0;
  static constexpr testhost::StreamV kVtbl{{Query, Ref, Ref}, Read, Write, Seek, Tell};
};

// A host that processes nothing while its transport is stopped sets the controller only (the
// processing call would bring the change later): the value reaches the plug-in at once. An
// unchanged value runs the plug-in's handler too: a process call may have set the parameter a
// moment ago while its own handler call still works with an older value.
TEST(Vst3Adaptations, AControllerValueReachesThePlugInWithoutProcessing)
{
  Instance inst(NewComponent(), kNeutralHost);
  ASSERT_TRUE(inst.Ok());
  // Setting the level to its current value must still run the handler, which raises parameter 0 to
  // 1.0. After parameter 0 is cleared, a level of 7.5 set on the controller alone must run it
  // again, with no process call in between.
  const double level0 = inst.E().getParamNormalized(inst.mController, 1);
  EXPECT_EQ(inst.E().setParamNormalized(inst.mController, 1, level0), kOk);
  EXPECT_EQ(inst.E().getParamNormalized(inst.mController, 0), 1.0);  // the handler ran
  EXPECT_EQ(inst.E().setParamNormalized(inst.mController, 0, 0.0), kOk);
  EXPECT_EQ(inst.E().setParamNormalized(inst.mController, 1, inst.E().plainParamToNormalized(inst.mController, 1, 7.5)),
            kOk);
  EXPECT_NEAR(inst.Plain(1), 7.5, 1e-9);
  EXPECT_EQ(inst.E().getParamNormalized(inst.mController, 0), 1.0);  // the stand-in's handler ran
  // The lock covers the rest of the body, because edits may still be appended from another thread.
  std::lock_guard<std::mutex> lock(inst.mHandler.mMutex);
  ASSERT_FALSE(inst.mHandler.mEdits.empty());  // and what it set on its own reached the host
  EXPECT_EQ(inst.mHandler.mEdits.back().id, 0u);
}

TEST(Vst3Adaptations, ReadingAStateStreamStopsAt64MiB)
{
  // kLimit is 64 << 20 = 67,108,864 bytes. The reader should stop after exactly that much state
  // data plus the 4-byte bypass word.
  constexpr int64_t kLimit = int64_t{64} << 20;
  constexpr int64_t kBypassWord = 4;
  Instance inst(NewComponent(), kNeutralHost);
  ASSERT_TRUE(inst.Ok());
  EndlessStream s;
  inst.C().setState(inst.mComponent, &s);
  EXPECT_EQ(s.mDelivered, kLimit + kBypassWord);
}

TEST(Vst3Adaptations, ReaperGivesTheEditorOnlyTheSpaceKey)
{
  constexpr int kReaper = 1, kUnidentified = -1, kOther = 34;
  constexpr int16_t kSpace = 7, kNoKey = 0, kShift = 1, kAlt = 2, kCommand = 4;
  struct Case
  {
    int host; char16_t character; int16_t keyCode; int16_t modifiers;
    bool taken; int vk; const char* text; bool shift, control, alt;
  };
  // For host 1, a press is taken only when the key code is kSpace, whatever the character. It
  // gives virtual key 32 and text " ", with shift mapped to mShift, command to mControl and alt to
  // mAlt. Other hosts, including an unidentified one, take a character with no key code: 'a' gives
  // virtual key 'A' and text "a".
  const Case kCases[] = {
    {kReaper, u' ', kSpace, 0, true, 32, " ", false, false, false},
    {kReaper, u'x', kSpace, kShift | kCommand, true, 32, " ", true, true, false},  // the character is ignored
    {kReaper, u' ', kSpace, kAlt, true, 32, " ", false, false, true},
    {kReaper, u'a', kNoKey, 0, false, 0, "", false, false, false},                 // stays with the host
    {kReaper, 0, 2, kShift, false, 0, "", true, false, false},
    {kOther, u'a', kNoKey, kCommand, true, 'A', "a", false, true, false},
    {kOther, u' ', kSpace, 0, true, 32, " ", false, false, false},
    {kUnidentified, u'5', kNoKey, kShift | kAlt, true, '5', "5", true, false, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "host " << c.host << ", char " << static_cast<int>(c.character) << ", key "
                                    << c.keyCode << ", modifiers " << c.modifiers);
    vantrel::ViewKeyPress press;
    ASSERT_EQ(vantrel::TranslateViewKey(c.host, c.character, c.keyCode, c.modifiers, press), c.taken);
    if (!c.taken)
      continue;
    EXPECT_EQ(press.mVirtualKey, c.vk);
    EXPECT_STREQ(press.mText, c.text);
    EXPECT_EQ(press.mShift, c.shift);
    EXPECT_EQ(press.mControl, c.control);
    EXPECT_EQ(press.mAlt, c.alt);
  }
}

TEST(Vst3AdaptationsConcurrency, LatencyRestartsArriveFromTheIdleTickNotInsideHostCalls)
{
  Instance inst(NewComponent(), "Ardour");
  ASSERT_TRUE(inst.Ok());
  // Set before Start, so restarts caused by the activation in Start are recorded too. They also
  // count toward mRestartsInsideHostCall, which must stay 0.
  inst.mHandler.mReactLikeArdour = &inst;
  Start(inst, true);
  for (const double on : {1.0, 0.0, 1.0})
  {
    SCOPED_TRACE(testing::Message() << "latency switch " << on);
    const int before = inst.mHandler.mRestartCount.load();
    testhost::ParamChanges changes;
    changes.Add(0, 0, on);
    std::vector<double> l(64, 0.0), r(64, 0.0);
    ASSERT_EQ(inst.Process(kSample32, l, r, &changes), kOk);  // the change arrives on the audio path
    // Waits at most 200 × 10 ms for the restart to arrive from the plug-in's idle thread.
    for (int i = 0; i < 200 && inst.mHandler.mRestartCount.load() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(inst.mHandler.mRestartCount.load(), before);
    std::lock_guard<std::mutex> lock(inst.mHandler.mMutex);
    EXPECT_NE(inst.mHandler.mRestarts.back() & kLatencyChanged, 0);
    // Re-activation inside the restart must already see the new value: 127 after switching on, 0
    // after switching off.
    EXPECT_EQ(inst.mHandler.mLatencyAfterRestart.back(), on > 0.5 ? static_cast<uint32_t>(kStandInLatency) : 0u);
    EXPECT_EQ(inst.mHandler.mRestartsInsideHostCall, 0);
  }
}

TEST(Vst3AdaptationsConcurrency, EditsReportedOnTheAudioThreadReachTheHostFromTheIdleTick)
{
  Instance inst(NewComponent(), kNeutralHost);
  ASSERT_TRUE(inst.Ok());
  Start(inst, true);
  testhost::ParamChanges changes;
  changes.Add(1, 0, 0.75);
  std::vector<double> l(64, 0.0), r(64, 0.0);
  ASSERT_EQ(inst.Process(kSample32, l, r, &changes), kOk);
  bool delivered = false;
  for (int i = 0; i < 200 && !delivered; ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(inst.mHandler.mMutex);
    delivered = !inst.mHandler.mEdits.empty();
  }
  ASSERT_TRUE(delivered);
  std::lock_guard<std::mutex> lock(inst.mHandler.mMutex);
  const auto& edits = inst.mHandler.mEdits;
  // Exactly three edits are expected: begin, perform of id 0 to 1.0, and end. All must come from a
  // thread other than the one that called process.
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_EQ(edits[0].kind, 'b');
  EXPECT_EQ(edits[1].kind, 'p');
  EXPECT_EQ(edits[1].id, 0u);
  EXPECT_EQ(edits[1].value, 1.0);
  EXPECT_EQ(edits[2].kind, 'e');
  for (const auto& e : edits)
    EXPECT_NE(e.thread, std::this_thread::get_id()) << "a host call from the audio thread";
}

} // namespace

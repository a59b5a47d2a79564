// The VST2 binary-interface layer driven through its effect record, with a small plug-in of
// its own: record fields from the configuration, host identification, strings, chunks with
// their header and bank framing, the float and double paths, time info, latency and edits.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/iplug/IPlugVST2.h"
#include "platform/iplug/vst2/Vst2Abi.h"
#include "platform/iplug/vst2/Vst2Wrapper.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using iplug::Config;
using iplug::IByteChunk;

// ---- A host that records what the plug-in side asks of it ----
struct Recorder
{
  // Product string the callback copies into the plug-in's buffer; left empty, the callback answers
  // 0 and writes only zeros.
  std::string mProduct;
  // Returned unchanged for kHostGetVendorVersion, as a decimal number such as 10203 that the
  // wrapper splits into a version.
  intptr_t mVendorVersion = 0;
  // Starts true and stays true only while every byte of every product buffer handed in was already
  // zero before the copy, so a buffer passed with stale bytes turns it false.
  bool mBufferZeroed = true;
  int mProductAsked = 0;
  int mVersionAsked = 0;
  int mIOChanged = 0;
  // mInitialDelay as read inside the kHostIOChanged callback, with -1 meaning the callback never
  // ran; it shows whether the record held the new latency before the host was told.
  int32_t mDelayAtIOChanged = -1;
  int mUpdateDisplay = 0;
  std::vector<std::string> mEdits;  // "begin 3", "value 3 0.25", "end 3"
  // Handed out by address for kHostGetTime while mGiveTime is true; when false the callback
  // answers 0, the no-time-info case.
  vst2::TimeInfo mTime;
  bool mGiveTime = true;
};
// Global because the callback is a plain function pointer with no user data; the fixture's SetUp
// replaces it with a fresh Recorder before each test.
Recorder gHost;

// Answers only the opcodes these tests drive and returns 0 for every other, so any host request
// not listed here looks refused to the wrapper.
intptr_t HostCallback(vst2::Effect* effect, int32_t opcode, int32_t index, intptr_t, void* ptr, float opt)
{
  switch (opcode)
  {
    case vst2::kHostGetProductString:
    {
      ++gHost.mProductAsked;
      char* buffer = static_cast<char*>(ptr);
      // The scan covers kProductStringBytes bytes and runs before the copy, so it sees what the
      // wrapper left in the buffer, not what the host writes.
      for (int i = 0; i < vst2::kProductStringBytes; ++i)
        gHost.mBufferZeroed = gHost.mBufferZeroed && buffer[i] == 0;
      // strncpy copies at most kHostStringBytes bytes and pads the rest of that span with zeros.
      std::strncpy(buffer, gHost.mProduct.c_str(), vst2::kHostStringBytes);
      // The empty product's 0 is what the open test uses to check that no vendor version is then
      // asked.
      return gHost.mProduct.empty() ? 0 : 1;
    }
    case vst2::kHostGetVendorVersion:
      ++gHost.mVersionAsked;
      return gHost.mVendorVersion;
    case vst2::kHostIOChanged:
      ++gHost.mIOChanged;
      // Read through std::atomic_ref so this access matches the atomic load the concurrency test
      // makes on the same record field.
      gHost.mDelayAtIOChanged = std::atomic_ref<int32_t>(effect->mInitialDelay).load(std::memory_order_relaxed);
      return 1;
    case vst2::kHostUpdateDisplay:
      ++gHost.mUpdateDisplay;
      return 1;
    case vst2::kHostBeginEdit:
      gHost.mEdits.push_back("begin " + std::to_string(index));
      return 1;
    case vst2::kHostAutomate:
      // std::to_string of a float prints six decimals, so 0.25f becomes "0.250000"; the edit test
      // builds its expected text the same way.
      gHost.mEdits.push_back("value " + std::to_string(index) + " " + std::to_string(opt));
      return 1;
    case vst2::kHostEndEdit:
      gHost.mEdits.push_back("end " + std::to_string(index));
      return 1;
    case vst2::kHostGetTime:
      // Pointers travel back through the callback's intptr_t return, so the wrapper receives the
      // address of mTime or 0.
      return gHost.mGiveTime ? reinterpret_cast<intptr_t>(&gHost.mTime) : 0;
    default:
      return 0;
  }
}

// ---- A small plug-in: a gain, a long-named enum and an over-long name ----
constexpr double kDefaultGain = 2.0;
// Longer than eight characters, so the name tests show that names are not cut to eight.
const std::string kLongName = "MatchMode relative/absolute";  // 27 characters
// A hundred characters, past the 64-byte name limit the name tests expect the wrapper to enforce.
const std::string kOverlongName(100, 'n');

// Defaults give two channel configurations, chunks and an editor; the record test overrides all
// three to check the flags follow them.
Config MakeConfig(const char* io = "1-1 2-2", bool chunks = true, bool hasUI = true)
{
  Config c;
  c.nParams = 3;
  c.nPresets = 1;
  c.channelIOStr = io;
  c.pluginName = "TestPlug";
  c.productName = "TestProduct";
  c.mfrName = "TestMaker";
  c.vendorVersion = 0x00010203;  // 1.2.3
  c.uniqueID = iplug::FourCharCode("TsPl");
  c.plugDoesChunks = chunks;
  c.plugHasUI = hasUI;
  // Reported back through kEffEditGetRect as right 300 and bottom 200.
  c.plugWidth = 300;
  c.plugHeight = 200;
  return c;
}

class TestPlug : public iplug::IPlugVST2
{
public:
  explicit TestPlug(const Config& config, bool* destroyed = nullptr)
    : IPlugVST2(config)
    , mDestroyed(destroyed)
  {
    // Gain runs 0 to 4 with default 2, so normalised 0.5 is 2.0, 0.25 is 1.0 and the text "3" is
    // 0.75.
    GetParam(0)->InitDouble("Gain", kDefaultGain, 0.0, 4.0, 0.01, "x");
    // Two values, so this is the parameter that reports integer steps and accepts "absolute" as
    // text.
    GetParam(1)->InitEnum(kLongName.c_str(), 0, {"relative", "absolute"});
    GetParam(2)->InitDouble(kOverlongName.c_str(), 0.0, 0.0, 1.0, 0.1);
  }
  ~TestPlug() override
  {
    if (mDestroyed)
      *mDestroyed = true;
  }
  // Counts changes from a reset (three per open, one per parameter) and remembers the index of the
  // last change that came from the host.
  void OnParamChange(int idx, iplug::ParamSource source, int) override
  {
    if (source == iplug::kSourceReset)
      ++mResetChanges;
    if (source == iplug::kSourceHost)
      mLastHostChange = idx;
  }
  // Always reads and writes two channels, so it relies on the wrapper supplying two valid buffers
  // even when the host passes a null channel.
  void ProcessBlock(double** in, double** out, int n) override
  {
    const double gain = GetParam(0)->Value();
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        out[c][i] = in[c][i] * gain;
    // Tempo and transport are captured during the block so the time-info test can see what the
    // wrapper supplied for that block.
    mTempo = GetTempo();
    mRunning = GetTransportIsRunning();
  }
  void OnReset() override { ++mResets; }

  // Optional flag set by the destructor, which lets the close test see that the plug-in object was
  // deleted.
  bool* mDestroyed = nullptr;
  int mResetChanges = 0;
  int mLastHostChange = -1;
  int mResets = 0;
  double mTempo = 0.0;
  bool mRunning = false;
};

// One wrapped instance, closed through the dispatcher at the end.
struct Instance
{
  // The wrapper is allocated with new and not deleted here; the destructor's kEffClose is what
  // tears it down, which the close test shows also destroys the plug-in.
  explicit Instance(const Config& config = MakeConfig(), bool* destroyed = nullptr)
  {
    auto plug = std::make_unique<TestPlug>(config, destroyed);
    // Raw pointer kept before the move so tests can reach the plug-in; it is valid only until
    // kEffClose.
    mPlug = plug.get();
    mEffect = (new iplug::Vst2Wrapper(std::move(plug), config, &HostCallback))->GetEffect();
  }
  ~Instance()
  {
    // Skipped when a test has already closed the effect and set mEffect to null, so the effect is
    // never closed twice.
    if (mEffect)
      Dispatch(vst2::kEffClose);
  }
  intptr_t Dispatch(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.f)
  {
    return mEffect->mDispatcher(mEffect, op, index, value, ptr, opt);
  }
  // A host string of bufferBytes, followed by guard bytes the plug-in must not touch.
  std::string Text(int32_t op, int32_t index, int bufferBytes, bool* overrun)
  {
    // With bufferBytes 65 the vector holds 97 bytes: 65 zeros the plug-in may fill, then 32 '#'
    // bytes it must leave alone.
    constexpr int kGuardBytes = 32;
    std::vector<char> b(static_cast<size_t>(bufferBytes + kGuardBytes), '#');
    std::memset(b.data(), 0, static_cast<size_t>(bufferBytes));
    Dispatch(op, index, 0, b.data());
    *overrun = false;
    // Any guard byte that is no longer '#' marks a write past the host buffer.
    for (size_t i = static_cast<size_t>(bufferBytes); i < b.size(); ++i)
      *overrun = *overrun || b[i] != '#';
    // The result stops at the first zero or at bufferBytes, so an unterminated name still yields
    // at most bufferBytes characters.
    return std::string(b.data(), strnlen(b.data(), static_cast<size_t>(bufferBytes)));
  }
  std::vector<uint8_t> GetChunk(int32_t kind)
  {
    void* data = nullptr;
    // The chunk kind goes in index, the wrapper writes its data pointer through ptr, and the
    // return value is the size.
    const intptr_t size = Dispatch(vst2::kEffGetChunk, kind, 0, &data);
    if (size <= 0 || !data)
      return {};
    // Copied out because the bytes belong to the wrapper.
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  intptr_t SetChunk(int32_t kind, std::vector<uint8_t> bytes)
  {
    // Takes the bytes by value so the caller's vector stays as it was; the size travels in value.
    return Dispatch(vst2::kEffSetChunk, kind, static_cast<intptr_t>(bytes.size()), bytes.data());
  }
  double Gain() const { return mPlug->GetParam(0)->Value(); }

  vst2::Effect* mEffect = nullptr;
  TestPlug* mPlug = nullptr;
};

class Vst2Wrapper : public testing::Test
{
protected:
  void SetUp() override { gHost = Recorder{}; }
};

// Appends the raw bytes of x in the machine's byte order, the same order the wrapper's chunks are
// compared in.
template <typename T>
void PutValue(std::vector<uint8_t>& v, T x)
{
  const size_t at = v.size();
  v.resize(at + sizeof(x));
  std::memcpy(v.data() + at, &x, sizeof(x));
}
void PutI32(std::vector<uint8_t>& v, int32_t x) { PutValue(v, x); }
void PutDouble(std::vector<uint8_t>& v, double x) { PutValue(v, x); }
// The test plug-in's state: its three plain values as doubles.
std::vector<uint8_t> State(double gain, double mode, double last)
{
  // Three doubles, 24 bytes in all.
  std::vector<uint8_t> v;
  PutDouble(v, gain);
  PutDouble(v, mode);
  PutDouble(v, last);
  return v;
}
std::vector<uint8_t> Header()
{
  std::vector<uint8_t> v;
  PutI32(v, iplug::Vst2Wrapper::kChunkMagic);
  PutI32(v, iplug::Vst2Wrapper::kChunkFrameworkVersion);
  return v;
}

// ---- Record ----

TEST_F(Vst2Wrapper, RecordFollowsTheConfiguration)
{
  struct Case { const char* io; bool chunks, hasUI; int inputs, outputs, flags; };
  using namespace vst2;
  // The first configuration includes a one-in one-out entry and turns on chunks and the editor,
  // which adds the chunk, mono and editor flags; the second keeps only the two replacing flags.
  const Case kCases[] = {
    {"1-1 2-2", true, true, 2, 2, kFlagCanReplacing | kFlagCanDoubleReplacing | kFlagProgramChunks | kFlagCanMono | kFlagHasEditor},
    {"2-2", false, false, 2, 2, kFlagCanReplacing | kFlagCanDoubleReplacing},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.io);
    Instance p(MakeConfig(c.io, c.chunks, c.hasUI));
    const Effect& e = *p.mEffect;
    EXPECT_EQ(e.mMagic, 0x56737450);  // "VstP"
    EXPECT_EQ(e.mNumParams, 3);
    EXPECT_EQ(e.mNumPrograms, 1);
    EXPECT_EQ(e.mNumInputs, c.inputs);
    EXPECT_EQ(e.mNumOutputs, c.outputs);
    EXPECT_EQ(e.mFlags, c.flags);
    EXPECT_EQ(e.mUniqueId, 0x5473506C);  // "TsPl"
    EXPECT_EQ(e.mVersion, 1230);        // 1.2.3: 1000 x 1 + 100 x 2 + 10 x 3
    EXPECT_EQ(p.Dispatch(kEffGetVendorVersion), 1230);
    EXPECT_EQ(e.mIORatio, 1.0f);
    EXPECT_EQ(e.mInitialDelay, 0);
  }
}

TEST_F(Vst2Wrapper, CloseDeletesThePlugin)
{
  bool destroyed = false;
  {
    Instance p(MakeConfig(), &destroyed);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(p.Dispatch(vst2::kEffClose), 0);
    // Nulling mEffect stops the Instance destructor from closing the effect a second time.
    p.mEffect = nullptr;
    EXPECT_TRUE(destroyed);
  }
  // A record without its object answers 0 to everything.
  vst2::Effect orphan;
  orphan.mDispatcher = &VSTDispatcher;
  EXPECT_EQ(orphan.mDispatcher(&orphan, vst2::kEffIdentify, 0, 0, nullptr, 0.f), 0);
}

// ---- Host identification ----

TEST_F(Vst2Wrapper, OpenIdentifiesTheHostOnceAndResetsParametersEachTime)
{
  struct Case { const char* product; intptr_t vendorVersion; int version; int versionAsked; };
  // The host's decimal version splits into pairs of digits: 10203 is 1, 02, 03, giving 0x010203,
  // and 900 is 0, 09, 00, giving 0x000900.
  const Case kCases[] = {
    {"Reaper64", 10203, 0x010203, 1},  // 1.2.3
    {"Ardour", 900, 0x000900, 1},      // 0.9.0
    {"", 10203, 0, 0},                 // a host that writes nothing: no version asked
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.product);
    gHost = Recorder{};
    gHost.mProduct = c.product;
    gHost.mVendorVersion = c.vendorVersion;
    Instance p;
    // Opening twice shows the split: the host is asked for its product only once, but the
    // parameters are reset on each open, 2 x 3 = 6 reset changes.
    EXPECT_EQ(p.Dispatch(vst2::kEffOpen), 0);
    EXPECT_EQ(p.Dispatch(vst2::kEffOpen), 0);
    EXPECT_EQ(gHost.mProductAsked, 1);
    EXPECT_TRUE(gHost.mBufferZeroed);
    EXPECT_EQ(gHost.mVersionAsked, c.versionAsked);
    EXPECT_STREQ(p.mPlug->GetHostName(), c.product);
    EXPECT_EQ(p.mPlug->GetHostVersion(), c.version);
    EXPECT_EQ(p.mPlug->GetHost(), 0);  // no name mapping installed: every name is "unknown"
    EXPECT_EQ(p.mPlug->mResetChanges, 2 * 3);
  }
}

// ---- Strings ----

TEST_F(Vst2Wrapper, NamesAreWrittenInFullUpToTheHostBuffer)
{
  struct Case { int32_t opcode, index; int bufferBytes; std::string expected; };
  // Names come back whole up to 63 characters plus the terminating zero, even with a 128-byte
  // buffer, and the guard bytes show nothing is written beyond the buffer.
  const Case kCases[] = {
    {vst2::kEffGetParamName, 1, 65, kLongName},                        // longer than 8: in full
    {vst2::kEffGetParamName, 2, 65, kOverlongName.substr(0, 63)},      // cut to 64 bytes with the zero
    {vst2::kEffGetParamName, 2, 128, kOverlongName.substr(0, 63)},     // never more than 64 bytes
    {vst2::kEffGetParamLabel, 0, 128, "x"},
    {vst2::kEffGetParamDisplay, 0, 128, "2.00"},
    {vst2::kEffGetParamDisplay, 1, 128, "relative"},
    {vst2::kEffGetEffectName, 0, 65, "TestPlug"},
    {vst2::kEffGetVendorString, 0, 65, "TestMaker"},
    {vst2::kEffGetProductString, 0, 65, "TestProduct"},
    {vst2::kEffGetParamName, 3, 65, ""},                               // no such parameter
  };
  // One instance serves every case, so parameter 0 shows its default, 2.00.
  Instance p;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
    bool overrun = false;
    EXPECT_EQ(p.Text(c.opcode, c.index, c.bufferBytes, &overrun), c.expected);
    EXPECT_FALSE(overrun);
  }
}

TEST_F(Vst2Wrapper, CanDoAndHostExtensions)
{
  struct Case { const char* text; intptr_t answer; };
  // Only exact strings match: a shortened "bypass" and the empty string both get 0, and the
  // vendor-extension strings get 0xbeef0000 instead of 1.
  const Case kCases[] = {
    {"receiveVstTimeInfo", 1}, {"bypass", 1}, {"wantsChannelCountNotifications", 1},
    {"hasCockosExtensions", static_cast<intptr_t>(0xbeef0000)}, {"hasCockosViewAsConfig", static_cast<intptr_t>(0xbeef0000)},
    {"receiveVstEvents", 0}, {"sendVstMidiEvent", 0},  // no MIDI
    {"supportsGainReductionInfo", 0},                   // the deliverable's own string
    {"", 0}, {"bypas", 0},
  };
  Instance p;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    // Copied into a std::string because the dispatcher takes a non-const pointer.
    EXPECT_EQ(p.Dispatch(vst2::kEffCanDo, 0, 0, text.data()), c.answer);
  }
  // A null text pointer answers 0 rather than being read.
  EXPECT_EQ(p.Dispatch(vst2::kEffCanDo, 0, 0, nullptr), 0);
  // The two vendor-extension queries above leave the wrapper reporting 3.
  EXPECT_EQ(static_cast<iplug::Vst2Wrapper*>(p.mEffect->mObject)->GetHostExtensions(), 3);
}

TEST_F(Vst2Wrapper, CockosParameterExtensions)
{
  Instance p;
  // For the vendor-specific call the sub-opcode goes in index, the parameter in value and the
  // normalised value in opt; 0xbeef means the call was taken.
  char text[64] = {};
  // Display text of a normalised value: gain 0..4, 0.25 is 1.00.
  EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, vst2::kEffGetParamDisplay, 0, text, 0.25f), 0xbeef);
  EXPECT_STREQ(text, "1.00");
  // Text to normalised value, printed with 17 decimals.
  std::strcpy(text, "3");
  EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, vst2::kEffString2Parameter, 0, text), 0xbeef);
  EXPECT_STREQ(text, "0.75000000000000000");
  // Integer steps: the enum has them, the double has not.
  EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, 8, 1), 0xbeef);
  EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, 8, 0), 0);
  EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, vst2::kEffGetParamDisplay, 7, text, 0.25f), 0);  // no parameter 7
  // An unknown sub-opcode answers 0 as well.
  EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, 99, 0, text), 0);
}

// ---- Parameters ----

TEST_F(Vst2Wrapper, HostParameterPathsReachTheHandler)
{
  Instance p;
  // 0.5 over the 0 to 4 range is 2.0, and the handler sees the change as coming from the host.
  p.mEffect->mSetParameter(p.mEffect, 0, 0.5f);
  EXPECT_DOUBLE_EQ(p.Gain(), 2.0);
  EXPECT_EQ(p.mPlug->mLastHostChange, 0);
  EXPECT_FLOAT_EQ(p.mEffect->mGetParameter(p.mEffect, 0), 0.5f);
  // Index 7 is past the three parameters, so the set does nothing and the get returns 0.
  p.mEffect->mSetParameter(p.mEffect, 7, 0.5f);  // out of range: ignored
  EXPECT_EQ(p.mEffect->mGetParameter(p.mEffect, 7), 0.f);

  char text[] = "absolute";
  // The text picks the enum entry by name, so "absolute" sets index 1 and returns 1.
  EXPECT_EQ(p.Dispatch(vst2::kEffString2Parameter, 1, 0, text), 1);
  EXPECT_EQ(p.mPlug->GetParam(1)->Int(), 1);
  EXPECT_EQ(p.mPlug->mLastHostChange, 1);
  char bad[] = "sideways";
  EXPECT_EQ(p.Dispatch(vst2::kEffString2Parameter, 1, 0, bad), 0);
  EXPECT_EQ(p.Dispatch(vst2::kEffString2Parameter, 1, 0, nullptr), 1);  // "supported?"
  EXPECT_EQ(p.Dispatch(vst2::kEffCanBeAutomated, 0), 1);
}

TEST_F(Vst2Wrapper, PluginEditsReachTheHostAsBeginAutomateEnd)
{
  Instance p;
  // The host receives the same 0.25 as the float it was given, wrapped by begin and end for the
  // same index.
  p.mPlug->BeginInformHostOfParamChange(0);
  p.mPlug->SetParameterValue(0, 0.25);
  p.mPlug->EndInformHostOfParamChange(0);
  const std::vector<std::string> expected = {"begin 0", "value 0 " + std::to_string(0.25f), "end 0"};
  EXPECT_EQ(gHost.mEdits, expected);
  // Telling the host about every parameter is one display refresh in this format.
  gHost.mEdits.clear();
  p.mPlug->InformHostOfAllParams();
  EXPECT_TRUE(gHost.mEdits.empty());
  EXPECT_EQ(gHost.mUpdateDisplay, 1);
}

TEST_F(Vst2Wrapper, LatencyReachesTheRecordBeforeTheHostIsTold)
{
  Instance p;
  // One IOChanged call, and inside it the record already reads 127.
  p.mPlug->SetLatency(127);
  EXPECT_EQ(gHost.mIOChanged, 1);
  EXPECT_EQ(gHost.mDelayAtIOChanged, 127);
  EXPECT_EQ(p.mEffect->mInitialDelay, 127);
}

// ---- Programs and chunks ----

TEST_F(Vst2Wrapper, ProgramChunkIsHeaderThenState)
{
  Instance p;
  p.mPlug->GetParam(0)->Set(3.0);
  // Kind 1 asks for the current program, not the bank.
  const std::vector<uint8_t> chunk = p.GetChunk(1);
  std::vector<uint8_t> expected = Header();
  const std::vector<uint8_t> state = State(3.0, 0.0, 0.0);
  expected.insert(expected.end(), state.begin(), state.end());
  // Eight header bytes followed by the 24-byte state, 32 bytes in all.
  EXPECT_EQ(chunk, expected);
  EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "tffp");

  p.mPlug->GetParam(0)->Set(1.0);
  // Setting the chunk back brings the gain from 1.0 back to the 3.0 it was saved at.
  EXPECT_EQ(p.SetChunk(1, chunk), 1);
  EXPECT_DOUBLE_EQ(p.Gain(), 3.0);
}

TEST_F(Vst2Wrapper, BankChunkFramesEverySlot)
{
  Instance p;
  p.mPlug->RestorePreset(0);  // the slot takes the current state, as the entry does
  p.mPlug->GetPreset(0)->SetName("Slot");
  p.mPlug->GetParam(0)->Set(1.5);
  const std::vector<uint8_t> chunk = p.GetChunk(vst2::kChunkBank);
  std::vector<uint8_t> expected = Header();
  // A bank slot is a 32-bit name length, the name bytes without a terminating zero, a byte of
  // value 1, then the state: 8 + 4 + 4 + 1 + 24 = 41 bytes here.
  PutI32(expected, 4);
  expected.insert(expected.end(), {'S', 'l', 'o', 't', 1});
  const std::vector<uint8_t> state = State(1.5, 0.0, 0.0);
  expected.insert(expected.end(), state.begin(), state.end());
  EXPECT_EQ(chunk, expected);

  p.mPlug->GetParam(0)->Set(0.5);
  p.mPlug->GetPreset(0)->SetName("Other");
  // Restoring the bank brings back both the gain and the slot name.
  EXPECT_EQ(p.SetChunk(vst2::kChunkBank, chunk), 1);
  EXPECT_DOUBLE_EQ(p.Gain(), 1.5);
  EXPECT_STREQ(p.mPlug->GetPresetName(0), "Slot");
}

TEST_F(Vst2Wrapper, SetChunkAcceptsOrRefusesHostData)
{
  // The length word is passed apart from the name so a case can make the two disagree.
  auto bank = [](int32_t nameBytes, const std::string& name, std::vector<uint8_t> state) {
    std::vector<uint8_t> v = Header();
    PutI32(v, nameBytes);
    v.insert(v.end(), name.begin(), name.end());
    v.push_back(1);
    v.insert(v.end(), state.begin(), state.end());
    return v;
  };
  std::vector<uint8_t> shortHeader = Header();
  // Cut to six bytes, two short of a full header.
  shortHeader.resize(6);
  std::vector<uint8_t> oldBank;  // a bank from before bank framing: read as one state
  PutI32(oldBank, iplug::Vst2Wrapper::kChunkMagic);
  // With 0x0FFFF in the version word, the bytes that follow are read as one state without name
  // framing, and the gain becomes 3.5.
  PutI32(oldBank, 0x0FFFF);
  const std::vector<uint8_t> s = State(3.5, 1.0, 0.0);
  oldBank.insert(oldBank.end(), s.begin(), s.end());

  struct Case { const char* what; int32_t kind; std::vector<uint8_t> data; intptr_t result; double gain; };
  // Refused data must leave the gain at its default, showing that nothing from a rejected chunk is
  // applied; a plain state with no magic is still taken as a state.
  const Case kCases[] = {
    {"state without header", 1, State(3.5, 1.0, 0.0), 1, 3.5},
    {"header shorter than 8 bytes", 1, shortHeader, 0, kDefaultGain},
    {"header without state", 1, Header(), 0, kDefaultGain},
    {"truncated state", 1, std::vector<uint8_t>(4, 0), 0, kDefaultGain},
    {"bank", 0, bank(4, "Good", State(3.5, 1.0, 0.0)), 1, 3.5},
    {"bank, negative name length", 0, bank(-1, "", State(3.5, 1.0, 0.0)), 0, kDefaultGain},
    {"bank, name longer than the data", 0, bank(5000, "abc", State(3.5, 1.0, 0.0)), 0, kDefaultGain},
    {"bank, state missing", 0, bank(4, "Good", {}), 0, kDefaultGain},
    {"old bank without slot framing", 0, oldBank, 1, 3.5},
    {"empty", 1, {}, 0, kDefaultGain},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // A fresh instance per case, so each result is compared against the default gain.
    Instance p;
    EXPECT_EQ(p.SetChunk(c.kind, c.data), c.result);
    EXPECT_DOUBLE_EQ(p.Gain(), c.gain);
  }
  Instance p;
  // A non-zero size with a null data pointer is refused.
  EXPECT_EQ(p.Dispatch(vst2::kEffSetChunk, 1, 16, nullptr), 0);
}

TEST_F(Vst2Wrapper, BankSlotNamesAreCutToTheSlotSize)
{
  Instance p;
  const std::string longName(300, 'a');
  std::vector<uint8_t> v = Header();
  PutI32(v, static_cast<int32_t>(longName.size()));
  v.insert(v.end(), longName.begin(), longName.end());
  v.push_back(1);
  const std::vector<uint8_t> s = State(1.0, 0.0, 0.0);
  v.insert(v.end(), s.begin(), s.end());
  EXPECT_EQ(p.SetChunk(vst2::kChunkBank, v), 1);
  // A 300-character slot name keeps only its first 255 characters.
  EXPECT_EQ(std::string(p.mPlug->GetPresetName(0)), longName.substr(0, 255));
}

TEST_F(Vst2Wrapper, SetProgramIgnoresIndicesOutsideTheSlots)
{
  Instance p;
  p.mPlug->GetParam(0)->Set(1.0);
  p.mPlug->RestorePreset(0);            // slot 0 takes the current state: gain 1
  p.mPlug->ModifyCurrentPreset("One");
  p.mPlug->GetParam(0)->Set(3.0);
  // With one slot, only index 0 is valid; 1 << 40 would read as 0 if the index were cut to 32
  // bits, so it checks that the wrapper looks at the whole value.
  for (intptr_t index : {intptr_t{1}, intptr_t{-1}, intptr_t{1} << 40})
  {
    SCOPED_TRACE(index);
    EXPECT_EQ(p.Dispatch(vst2::kEffSetProgram, 0, index), 0);
    EXPECT_DOUBLE_EQ(p.Gain(), 3.0);
  }
  p.Dispatch(vst2::kEffSetProgram, 0, 0);
  EXPECT_DOUBLE_EQ(p.Gain(), 1.0);
  char name[65] = {};
  // Program names by index answer 1 for slot 0 and 0 for any slot that does not exist.
  EXPECT_EQ(p.Dispatch(vst2::kEffGetProgramNameIndexed, 0, 0, name), 1);
  EXPECT_STREQ(name, "One");
  EXPECT_EQ(p.Dispatch(vst2::kEffGetProgramNameIndexed, 1, 0, name), 0);
}

// ---- Processing ----

TEST_F(Vst2Wrapper, FloatPathHandlesBlocksLongerThanTheSetUpSize)
{
  struct Case { intptr_t setUpFrames; int hostFrames; };
  // Three of the cases pass a block no longer than the set-up size; 512 with 1500 is the one
  // longer block.
  const Case kCases[] = {{64, 64}, {512, 1500}, {2048, 2048}, {100000, 70000}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "set up " << c.setUpFrames << ", host block " << c.hostFrames);
    Instance p;
    // The sample rate travels in opt as a float, the block size in value, and mains on in value.
    p.Dispatch(vst2::kEffSetSampleRate, 0, 0, nullptr, 48000.f);
    p.Dispatch(vst2::kEffSetBlockSize, 0, c.setUpFrames);
    p.Dispatch(vst2::kEffMainsChanged, 0, 1);
    constexpr int kGuard = 16;
    std::vector<float> inL(static_cast<size_t>(c.hostFrames)), inR(inL.size());
    // Sixteen guard values of 9 after each output catch writes past the host's block.
    std::vector<float> outL(inL.size() + kGuard, 9.f), outR(inL.size() + kGuard, 9.f);
    for (int i = 0; i < c.hostFrames; ++i)
    {
      inL[static_cast<size_t>(i)] = static_cast<float>(std::sin(0.01 * i));
      // The right input is the negated left, so swapped channels would show up in the check.
      inR[static_cast<size_t>(i)] = -inL[static_cast<size_t>(i)];
    }
    float* in[] = {inL.data(), inR.data()};
    float* out[] = {outL.data(), outR.data()};
    p.mEffect->mProcessReplacing(p.mEffect, in, out, c.hostFrames);
    for (int i = 0; i < c.hostFrames; ++i)
    {
      // The default gain of 2 doubles every input sample.
      ASSERT_FLOAT_EQ(outL[static_cast<size_t>(i)], 2.f * inL[static_cast<size_t>(i)]) << "frame " << i;
      ASSERT_FLOAT_EQ(outR[static_cast<size_t>(i)], 2.f * inR[static_cast<size_t>(i)]) << "frame " << i;
    }
    for (int i = 0; i < kGuard; ++i)
      ASSERT_EQ(outL[static_cast<size_t>(c.hostFrames + i)], 9.f) << "written past the block";
  }
}

TEST_F(Vst2Wrapper, DoublePathAndMissingChannels)
{
  Instance p;
  p.Dispatch(vst2::kEffSetBlockSize, 0, 256);
  std::vector<double> inL(256, 0.5), outL(256, 9.0), outR(256, 9.0);
  double* in[] = {inL.data(), nullptr};  // a host that passes no right input
  double* out[] = {outL.data(), outR.data()};
  p.mEffect->mProcessDoubleReplacing(p.mEffect, in, out, 256);
  // 0.5 x 2 is 1.0 on the left, while the missing right input comes out as silence.
  EXPECT_DOUBLE_EQ(outL[255], 1.0);
  EXPECT_DOUBLE_EQ(outR[255], 0.0);

  std::vector<float> fl(256, 0.25f), fOutL(256, 9.f), fOutR(256, 9.f);
  float* fin[] = {fl.data(), nullptr};
  float* fout[] = {fOutL.data(), fOutR.data()};
  p.mEffect->mProcessReplacing(p.mEffect, fin, fout, 256);
  EXPECT_FLOAT_EQ(fOutL[0], 0.5f);
  EXPECT_FLOAT_EQ(fOutR[0], 0.f);
}

TEST_F(Vst2Wrapper, FloatPathDoesNotAllocate)
{
  Instance p;
  p.Dispatch(vst2::kEffSetBlockSize, 0, 512);
  std::vector<float> buf(1500, 0.1f), outL(1500), outR(1500);
  float* in[] = {buf.data(), buf.data()};
  float* out[] = {outL.data(), outR.data()};
  p.mEffect->mProcessReplacing(p.mEffect, in, out, 1500);  // first block outside the count
  // Counts allocations from here until Count is read, so only the second block is measured.
  vantrel::test::ScopedAllocationCount count;
  p.mEffect->mProcessReplacing(p.mEffect, in, out, 1500);
  EXPECT_EQ(count.Count(), 0);
}

TEST_F(Vst2Wrapper, TimeInfoFeedsTempoAndTransport)
{
  struct Case { const char* what; bool give; double tempo; int32_t flags; double seenTempo; bool seenRunning; };
  using namespace vst2;
  const double kFrameworkTempo = iplug::ITimeInfo{}.mTempo;  // the framework's default
  const Case kCases[] = {
    {"tempo and playing", true, 133.0, kTimeTempoValid | kTimeTransportPlaying, 133.0, true},
    {"tempo, stopped", true, 90.0, kTimeTempoValid, 90.0, false},
    {"tempo not valid", true, 90.0, kTimeTransportPlaying, kFrameworkTempo, true},
    {"no time info", false, 0.0, 0, kFrameworkTempo, false},
    {"tempo -1 from the host", true, -1.0, kTimeTempoValid | kTimeTransportPlaying, -1.0, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    gHost.mGiveTime = c.give;
    // The time record is cleared for each case, so only the tempo and flags set here reach the
    // wrapper.
    gHost.mTime = TimeInfo{};
    gHost.mTime.mTempo = c.tempo;
    gHost.mTime.mFlags = c.flags;
    Instance p;
    std::vector<float> buf(64, 0.f);
    float* io[] = {buf.data(), buf.data()};
    // The same buffer is both input and output, processing in place.
    p.mEffect->mProcessReplacing(p.mEffect, io, io, 64);
    // Tempo is taken only when its valid flag is set, the running state comes from the playing
    // flag, and a host tempo of -1 reaches the plug-in unchanged.
    EXPECT_EQ(p.mPlug->mTempo, c.seenTempo);
    EXPECT_EQ(p.mPlug->mRunning, c.seenRunning);
  }
}

TEST_F(Vst2Wrapper, SetUpOpcodesResetAndBypassPassesAudioDelayed)
{
  Instance p;
  // Taken after construction, so only resets caused by the calls below are counted.
  const int resetsBefore = p.mPlug->mResets;
  p.Dispatch(vst2::kEffSetSampleRate, 0, 0, nullptr, 96000.f);
  EXPECT_DOUBLE_EQ(p.mPlug->GetSampleRate(), 96000.0);
  p.Dispatch(vst2::kEffSetSampleRate, 0, 0, nullptr, 0.f);     // refused
  p.Dispatch(vst2::kEffSetSampleRate, 0, 0, nullptr, NAN);     // refused
  p.Dispatch(vst2::kEffSetSampleRate, 0, 0, nullptr, 2.f);     // below 8 kHz: refused
  p.Dispatch(vst2::kEffSetSampleRate, 0, 0, nullptr, 2147483647.f);  // above 768 kHz: refused
  // Refused rates and sizes leave the stored values as they were.
  EXPECT_DOUBLE_EQ(p.mPlug->GetSampleRate(), 96000.0);
  p.Dispatch(vst2::kEffSetBlockSize, 0, 128);
  p.Dispatch(vst2::kEffSetBlockSize, 0, -5);                   // refused
  EXPECT_EQ(p.mPlug->GetBlockSize(), 128);
  p.Dispatch(vst2::kEffMainsChanged, 0, 1);
  p.Dispatch(vst2::kEffMainsChanged, 0, 0);                    // deactivation resets
  EXPECT_EQ(p.mPlug->mResets - resetsBefore, 3);

  constexpr int kLatency = 5;
  p.mPlug->SetLatency(kLatency);
  // Bypass answers 1 both when turned on and when turned off.
  EXPECT_EQ(p.Dispatch(vst2::kEffSetBypass, 0, 1), 1);
  EXPECT_TRUE(p.mPlug->GetBypassed());
  std::vector<float> in(32), outL(32), outR(32);
  for (int i = 0; i < 32; ++i)
    in[static_cast<size_t>(i)] = static_cast<float>(i + 1);
  float* ins[] = {in.data(), in.data()};
  float* outs[] = {outL.data(), outR.data()};
  p.mEffect->mProcessReplacing(p.mEffect, ins, outs, 32);
  for (int i = 0; i < 32; ++i)
    ASSERT_FLOAT_EQ(outL[static_cast<size_t>(i)], i < kLatency ? 0.f : static_cast<float>(i + 1 - kLatency)) << i;
  EXPECT_EQ(p.Dispatch(vst2::kEffSetBypass, 0, 0), 1);
  EXPECT_FALSE(p.mPlug->GetBypassed());
}

// ---- Keys ----

TEST_F(Vst2Wrapper, KeysReachTheHandlerWithVirtualKeyAndModifiers)
{
  // Static so the handler lambda can write it without capturing anything.
  struct Seen { int vk = -1; char c = 0; bool shift = false, ctrl = false, alt = false, down = false; };
  static Seen seen;
  // The character goes in index, the VST key code in value and the modifier bits in opt as a
  // float; 9 is Shift plus Control.
  struct Case { int32_t character; intptr_t vstKey; float mods; bool down; Seen expected; };
  // Letters and digits map to their uppercase character code, 'a' to 0x41 and '7' to 0x37, while
  // named keys come from the VST key code.
  const Case kCases[] = {
    {0, vst2::kVKeySpace, 0.f, true, {0x20, 0, false, false, false, true}},
    {'a', 0, 1.f, true, {0x41, 'a', true, false, false, true}},       // bit 0 Shift
    {'7', 0, 8.f, false, {0x37, '7', false, true, false, false}},     // bit 3 Control
    {0, vst2::kVKeyF1 + 2, 2.f, true, {0x72, 0, false, false, true, true}},  // F3, bit 1 Alt
    {0, vst2::kVKeyLeft, 9.f, true, {0x25, 0, true, true, false, true}},
  };
  Instance p;
  auto* wrapper = static_cast<iplug::Vst2Wrapper*>(p.mEffect->mObject);
  // Before a handler is installed a key press is not taken and answers 0.
  EXPECT_EQ(p.Dispatch(vst2::kEffEditKeyDown, 'a', 0), 0);  // no handler: not taken
  wrapper->SetKeyHandler([](iplug::IPlugVST2&, const iplug::Vst2KeyPress& key, bool down) {
    seen = Seen{key.mVK, key.mUtf8[0], key.mShift, key.mCtrl, key.mAlt, down};
    return true;
  });
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "character " << c.character << " key " << c.vstKey);
    // Each press answers 1 because the handler returns true.
    EXPECT_EQ(p.Dispatch(c.down ? vst2::kEffEditKeyDown : vst2::kEffEditKeyUp, c.character, c.vstKey, nullptr, c.mods), 1);
    EXPECT_EQ(seen.vk, c.expected.vk);
    EXPECT_EQ(seen.c, c.expected.c);
    EXPECT_EQ(seen.shift, c.expected.shift);
    EXPECT_EQ(seen.ctrl, c.expected.ctrl);
    EXPECT_EQ(seen.alt, c.expected.alt);
    EXPECT_EQ(seen.down, c.expected.down);
  }
}

TEST_F(Vst2Wrapper, FixedAnswersAndUnknownOpcodes)
{
  Instance p;
  EXPECT_EQ(p.Dispatch(vst2::kEffIdentify), 0x4E764566);
  EXPECT_EQ(p.Dispatch(vst2::kEffGetVstVersion), 2400);
  EXPECT_EQ(p.Dispatch(vst2::kEffGetPlugCategory), 4);
  EXPECT_EQ(p.Dispatch(vst2::kEffGetParameterProperties), 0);
  // Unknown opcodes, a negative one included, all answer 0.
  for (int32_t op : {70, 71, 77, 1000, -1})
    EXPECT_EQ(p.Dispatch(op, 1, 1), 0) << "opcode " << op;
  vst2::Rect* rect = nullptr;
  // The wrapper writes a pointer to its own rectangle through ptr, sized from the configured 300
  // by 200.
  EXPECT_EQ(p.Dispatch(vst2::kEffEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->mRight, 300);
  EXPECT_EQ(rect->mBottom, 200);
  EXPECT_EQ(p.Dispatch(vst2::kEffEditGetRect, 0, 0, nullptr), 0);
  p.mPlug->SetHasUI(false);
  // Once the plug-in reports no UI, the rectangle is no longer given.
  EXPECT_EQ(p.Dispatch(vst2::kEffEditGetRect, 0, 0, &rect), 0);
}

// ---- Threads ----

TEST_F(Vst2Wrapper, ConcurrencyHostParametersWhileProcessing)
{
  Instance p;
  p.Dispatch(vst2::kEffSetBlockSize, 0, 256);
  std::atomic<bool> stop{false};
  // The audio thread keeps processing until stop is set, while the main thread sets and reads the
  // gain and changes the latency.
  std::thread audio([&] {
    std::vector<float> buf(256, 0.5f), outL(256), outR(256);
    float* in[] = {buf.data(), buf.data()};
    float* out[] = {outL.data(), outR.data()};
    while (!stop.load())
      p.mEffect->mProcessReplacing(p.mEffect, in, out, 256);
  });
  for (int i = 0; i < 2000; ++i)
  {
    p.mEffect->mSetParameter(p.mEffect, 0, static_cast<float>(i % 100) / 100.f);
    (void)p.mEffect->mGetParameter(p.mEffect, 0);
    // Latency changes at i = 0, 100, ..., 1900, so the last value is 1900 / 100 = 19.
    if (i % 100 == 0)
      p.mPlug->SetLatency(i / 100);
  }
  stop.store(true);
  audio.join();
  // Loaded through std::atomic_ref, like the host callback's read of the same field.
  EXPECT_EQ(std::atomic_ref<int32_t>(p.mEffect->mInitialDelay).load(), 19);
}
}  // namespace

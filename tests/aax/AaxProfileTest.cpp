// The plug-in's AAX profile driven in process through the harness: the format it reports, the
// host it always sees (Pro Tools), when a changed latency reaches the host (at the start of the
// next audio block, never by the idle timer) and the format folder it keeps its files in.
#include "host/harness/Harness.h"
#include "plugin/Vantrel3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using vantrel::host::Format;
using vantrel::host::Harness;

namespace
{
constexpr double kSampleRateHz = 48000.0;
constexpr int kBlockFrames = 64;
constexpr int kProToolsId = 2;        // the host id of Pro Tools in the plug-in's host table
constexpr int kUnknownHostId = 0;     // an identified host the table does not know
constexpr int kLimiterLatency = 127;  // samples, while "Limiter off/on" is on
constexpr int kIdleTicks = 10;        // 200 ms of the 20 ms idle timer

// Stands in for the plug-in's host table where a test is about what the AAX profile passes to
// it: records the name and gives Pro Tools' id to exactly "ProTools", "unknown" to the rest.
std::string gMappedName;
int ProToolsOnly(const char* hostName)
{
  gMappedName = hostName ? hostName : "<null>";
  return std::string_view(gMappedName) == "ProTools" ? kProToolsId : kUnknownHostId;
}

// The opposite: every host is one the table does not know (identified, but not Pro Tools).
int AlwaysUnknown(const char* /*hostName*/) { return kUnknownHostId; }

vantrel::Vantrel3& PluginOf(Harness& h) { return dynamic_cast<vantrel::Vantrel3&>(h.Plugin()); }

// One stereo block of silence.
void ProcessOneBlock(Harness& h)
{
  std::vector<double> inL(kBlockFrames, 0.0), inR(kBlockFrames, 0.0);
  std::vector<double> outL(kBlockFrames, 0.0), outR(kBlockFrames, 0.0);
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
  h.ProcessBlock(in, 2, out, 2, kBlockFrames);
}
} // namespace

TEST(AaxProfile, ReportsTheAaxFormat)
{
  Harness h(Format::kAAX);
  EXPECT_EQ(h.Plugin().GetAPI(), iplug::kApiAAX);
  EXPECT_EQ(static_cast<int>(h.Plugin().GetAPI()), 4);
  EXPECT_STREQ(h.Plugin().GetAPIStr(), "AAX");
}

TEST(AaxProfile, TheHostIsProToolsWhateverNameTheHostGives)
{
  struct Case { const char* name; int version; };
  const Case kCases[] = {
    {"Reaper", 6}, {"Cubase", 12}, {"Pro Tools", 2023}, {"FL Studio 21", 0}, {"", 0}, {nullptr, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "host name " << (c.name ? c.name : "<null>"));
    Harness h(Format::kAAX);
    h.Plugin().SetHostIdFunction(&ProToolsOnly);
    gMappedName.clear();
    h.Connect(c.name, c.version);
    EXPECT_EQ(gMappedName, "ProTools") << "the name the host table is asked about";
    EXPECT_STREQ(h.Plugin().GetHostName(), "ProTools");
    EXPECT_EQ(h.Plugin().GetHostVersion(), 0);
    EXPECT_EQ(h.Plugin().GetHost(), kProToolsId);
  }

  // The same mapping in another format sees the host's own name: the AAX result is the profile's.
  Harness vst3(Format::kVST3);
  vst3.Plugin().SetHostIdFunction(&ProToolsOnly);
  vst3.Connect("Reaper", 6);
  EXPECT_STREQ(vst3.Plugin().GetHostName(), "Reaper");
  EXPECT_EQ(vst3.Plugin().GetHost(), kUnknownHostId);
}

TEST(AaxProfile, PendingLatencyReachesTheHostAtTheNextBlockNeverByTheTimer)
{
  // Two latencies the limiter never produces, so the steps do not depend on its state.
  constexpr int kFirst = 55;
  constexpr int kSecond = 33;
  enum Action { kSetPending, kTick, kBlock, kBypassOn, kBypassOff };
  struct Step
  {
    Action action;
    int value;                 // kSetPending only
    std::vector<int> proToolsLog;  // what the host has been handed so far
    std::vector<int> otherLog;     // the same steps with any other identified host: the timer hands over
  };
  const std::vector<Step> kSteps = {
    {kSetPending, kFirst, {}, {}},
    {kTick, 0, {}, {kFirst}},
    {kBlock, 0, {kFirst}, {kFirst}},
    {kBlock, 0, {kFirst}, {kFirst}},  // handed over once
    {kSetPending, kSecond, {kFirst}, {kFirst}},
    {kTick, 0, {kFirst}, {kFirst, kSecond}},
    {kBypassOn, 0, {kFirst}, {kFirst, kSecond}},
    {kBlock, 0, {kFirst}, {kFirst, kSecond}},  // the wrapper's bypass runs no plug-in block
    {kBypassOff, 0, {kFirst}, {kFirst, kSecond}},
    {kTick, 0, {kFirst}, {kFirst, kSecond}},
    {kBlock, 0, {kFirst, kSecond}, {kFirst, kSecond}},
  };
  for (bool proTools : {true, false})
  {
    SCOPED_TRACE(proTools ? "host id Pro Tools" : "host id unknown");
    Harness h(Format::kAAX);
    h.Plugin().SetHostIdFunction(proTools ? &ProToolsOnly : &AlwaysUnknown);
    h.Connect("Reaper");
    h.Setup(kSampleRateHz, kBlockFrames);
    // Let whatever connection and set-up left pending reach the host, then start recording.
    ProcessOneBlock(h);
    h.TickIdle();
    h.ClearLogs();
    const int initial = h.Plugin().GetLatency();
    ASSERT_EQ(PluginOf(h).mPendingLatency.load(), initial);

    for (size_t i = 0; i < kSteps.size(); ++i)
    {
      const Step& s = kSteps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      switch (s.action)
      {
        case kSetPending: PluginOf(h).mPendingLatency = s.value; break;  // as the parameter handler leaves it
        case kTick: h.TickIdle(kIdleTicks); break;
        case kBlock: ProcessOneBlock(h); break;
        case kBypassOn: h.SetBypass(true); break;
        case kBypassOff: h.SetBypass(false); break;
      }
      const std::vector<int>& expected = proTools ? s.proToolsLog : s.otherLog;
      EXPECT_EQ(h.LatencyLog(), expected);
      EXPECT_EQ(h.Plugin().GetLatency(), expected.empty() ? initial : expected.back());
    }
  }
}

// The whole chain with the plug-in's own host table and parameter handler: "Limiter off/on"
// changes the latency between 127 and 0, and Pro Tools hears of it at the next block.
TEST(AaxProfile, LimiterSwitchReachesProToolsAtTheNextBlock)
{
  Harness h(Format::kAAX);
  h.Connect("Some Host", 3);
  EXPECT_EQ(h.Plugin().GetHost(), kProToolsId);
  h.Setup(kSampleRateHz, kBlockFrames);
  ProcessOneBlock(h);
  ASSERT_EQ(h.Plugin().GetLatency(), kLimiterLatency) << "the limiter is on by default";
  h.ClearLogs();

  struct Step { double limiterNormalized; int latency; };
  const Step kSteps[] = {{0.0, 0}, {1.0, kLimiterLatency}, {0.0, 0}};
  std::vector<int> expected;
  for (const Step& s : kSteps)
  {
    SCOPED_TRACE(testing::Message() << "Limiter off/on " << s.limiterNormalized);
    h.Automate(vantrel::kLimiter, s.limiterNormalized);
    EXPECT_EQ(h.LatencyLog(), expected) << "not during the parameter change";
    h.TickIdle(kIdleTicks);
    EXPECT_EQ(h.LatencyLog(), expected) << "not by the idle timer";
    ProcessOneBlock(h);
    expected.push_back(s.latency);
    EXPECT_EQ(h.LatencyLog(), expected) << "at the next block";
  }
}

TEST(AaxProfile, KeepsItsFilesInTheAaxFormatFolder)
{
  char pattern[] = "/tmp/vantrel-aax-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path base = pattern;
  const char* previous = std::getenv("XDG_DATA_HOME");
  const std::string saved = previous ? previous : "";
  ASSERT_EQ(setenv("XDG_DATA_HOME", base.c_str(), 1), 0);
  {
    Harness h(Format::kAAX);
    const vantrel::Vantrel3& plug = PluginOf(h);
    EXPECT_EQ(plug.mFormatFolder, plug.mDataFolder + "/AAX");
    EXPECT_EQ(std::filesystem::path(plug.mFormatFolder).filename(), "AAX");
    EXPECT_TRUE(std::filesystem::is_directory(plug.mFormatFolder)) << plug.mFormatFolder;
    EXPECT_EQ(std::filesystem::path(plug.mDataFolder).parent_path(), base);
  }
  if (previous)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
}

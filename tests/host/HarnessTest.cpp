/*
 * Tests for the host harness, one fresh Harness per case. They check three things. Each format
 * profile builds the plug-in with its own API, name and host identity. Values sent to the host are
 * logged in order, with begin and end gestures kept in a separate parameter log. Bypass delays
 * audio by exactly the latency the plug-in reports. The value checks and the wrapper-bypass check
 * call Connect with a host name before they use host-facing calls.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/harness/Harness.h"

using vantrel::host::Format;
using vantrel::host::Harness;

TEST(Harness, EachProfileBuildsItsFormat)
{
  struct Case
  {
    Format format;
    const char* name;
    iplug::PluginApi api;
    const char* apiName;
  };
  const Case kCases[] = {
    {Format::kVST3, "vst3", iplug::kApiVST3, "VST3"},
    {Format::kVST2, "vst2", iplug::kApiVST2, "VST2"},
    {Format::kAAX, "aax", iplug::kApiAAX, "AAX"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Starting from kVST3 gives parsed a known value, but the ASSERT stops the case anyway if
    // parsing fails.
    Format parsed = Format::kVST3;
    ASSERT_TRUE(vantrel::host::ParseFormat(c.name, parsed));
    EXPECT_EQ(parsed, c.format);
    Harness h(c.format);
    EXPECT_EQ(h.Plugin().GetAPI(), c.api);
    EXPECT_STREQ(h.Plugin().GetAPIStr(), c.apiName);
    EXPECT_STREQ(h.Plugin().GetPluginName(), "Vantrel3");
    EXPECT_EQ(h.Plugin().NParams(), 14);
    h.Connect("REAPER");
    EXPECT_NE(h.Plugin().GetHost(), iplug::kHostNotIdentified);
    // The AAX profile reports ProTools whatever name is passed to Connect; the other profiles take
    // the name as given.
    EXPECT_STREQ(h.Plugin().GetHostName(), c.format == Format::kAAX ? "ProTools" : "REAPER");
  }
  Format unused = Format::kVST3;
  EXPECT_FALSE(vantrel::host::ParseFormat("au", unused));
  // Parsing ignores case, since "VST2" is accepted, while "au" is rejected.
  EXPECT_TRUE(vantrel::host::ParseFormat("VST2", unused));
}

TEST(Harness, RecordsEveryValueSentToTheHostInOrder)
{
  Harness h(Format::kVST3);
  h.Connect("Some Host");
  // Dropping what Connect logged makes the indices below count only this test's own calls.
  h.ClearLogs();
  auto& plugin = h.Plugin();
  plugin.SetParameterValue(8, 0.75);                 // Match Gain +30 LU
  plugin.BeginInformHostOfParamChange(6);
  plugin.SendParameterValueFromUI(6, 0.5);           // Target Level -36
  plugin.EndInformHostOfParamChange(6);
  plugin.SetParameterValue(2, 0.5);                  // Measurement Mode 2
  // Begin and end add no values: only the two SetParameterValue calls and the UI send reach this
  // list.
  const auto values = h.ValuesSent();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], (std::pair<int, double>{8, 0.75}));
  EXPECT_EQ(values[1], (std::pair<int, double>{6, 0.5}));
  EXPECT_EQ(values[2], (std::pair<int, double>{2, 0.5}));
  const auto log = h.ParamLog();
  // The full log is value 8, begin 6, value 6, end 6, value 2, so the gestures sit at indices 1
  // and 3.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1].mKind, Harness::ParamEvent::kBegin);
  EXPECT_EQ(log[3].mKind, Harness::ParamEvent::kEnd);
  // The normalised 0.75 sent for parameter 8 reads back as the plain value 30.
  EXPECT_EQ(plugin.GetParam(8)->Value(), 30.0);
}

TEST(Harness, WrapperBypassOfThePlugInDelaysByItsReportedLatency)
{
  for (Format format : {Format::kVST3, Format::kVST2, Format::kAAX})
  {
    SCOPED_TRACE(vantrel::host::FormatName(format));
    Harness h(format);
    h.Connect("Some Host");
    h.Setup(48000.0, 128);
    h.TickIdle(2);
    const int latency = h.Plugin().GetLatency();
    h.SetBypass(true);
    constexpr int kFrames = 1000;
    std::vector<std::vector<double>> input(2, std::vector<double>(kFrames));
    for (int i = 0; i < kFrames; ++i)
    {
      // Each frame gets a distinct non-zero sample, with opposite signs per channel. A delayed,
      // dropped or swapped sample therefore cannot match by chance, and the leading zeros can be
      // told apart from real input.
      input[0][static_cast<size_t>(i)] = 0.001 * (i + 1);
      input[1][static_cast<size_t>(i)] = -0.001 * (i + 1);
    }
    std::vector<std::vector<double>> output;
    // 1000 frames in 128-frame blocks leaves a last block of 104 frames.
    h.Run(input, output, 128);
    // Frame i must hold input frame i minus latency, and zero before that. With a latency of 64,
    // frame 64 holds 0.001.
    for (size_t c = 0; c < 2; ++c)
      for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(output[c][static_cast<size_t>(i)], i >= latency ? input[c][static_cast<size_t>(i - latency)] : 0.0)
          << "channel " << c << ", frame " << i;
  }
}

TEST(Harness, HostBypassWithASetLatencyIsRecordedAndApplied)
{
  Harness h(Format::kVST2);
  h.Plugin().SetLatency(127);
  // SetLatency is logged once even though no host was connected.
  EXPECT_EQ(h.LatencyLog(), std::vector<int>{127});
  h.SetBypass(true);
  std::vector<std::vector<double>> input(1, std::vector<double>(300, 0.0));
  // The unit impulse at frame 0 must come out only at frame 127. That frame is the last one of the
  // second 64-frame block, so the delay crosses a block boundary.
  input[0][0] = 1.0;
  std::vector<std::vector<double>> output;
  h.Run(input, output, 64);
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(output[0][static_cast<size_t>(i)], i == 127 ? 1.0 : 0.0) << "frame " << i;
}

// The editor opened and closed in every format the way a host does it, after playing and after a
// state reload: what the read-outs show when no audio runs, and what the host is told.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/editor/EditorTestSupport.h"

using vantrel::host::Format;
using vantrel::host::Harness;
namespace ig = iplug::igraphics;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kLoudnessIdx = 24;  // the source read-outs in the control list (same in every format)
constexpr int kTruePeakIdx = 25;
constexpr const char* kPlaceholder = "--- ";

// An editor opened through the framework only, so it works for every format's plug-in class.
struct FormatEditor
{
  explicit FormatEditor(iplug::IPlugCore& p)
    : plugin(p)
    , graphics(p.OpenEditor())
  {
  }
  ~FormatEditor()
  {
    plugin.CloseEditor();
    graphics.reset();
  }
  FormatEditor(const FormatEditor&) = delete;
  FormatEditor& operator=(const FormatEditor&) = delete;
  std::string Text(int idx) const { return dynamic_cast<ig::ITextControl&>(*graphics->GetControl(idx)).GetStr(); }

  iplug::IPlugCore& plugin;
  std::unique_ptr<ig::IGraphics> graphics;
};

void PlaySine(Harness& h, double seconds)
{
  const size_t frames = static_cast<size_t>(kRate * seconds);
  std::vector<double> x(frames);
  for (size_t n = 0; n < frames; ++n)
    x[n] = 0.25 * std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(n) / kRate);
  std::vector<std::vector<double>> out;
  h.Run({x, x}, out, kBlock);
}

struct FormatCase
{
  const char* name;
  Format format;
};
const FormatCase kFormats[] = {{"VST3", Format::kVST3}, {"VST2", Format::kVST2}, {"AAX", Format::kAAX}};
} // namespace

// A host that runs no plug-in while its transport is stopped: play with the editor open, stop,
// close and reopen. The read-outs show what the meters hold at the first tick, not "--- ".
TEST(EditorHostCycles, ReopenedEditorShowsTheMetersWithoutAudio)
{
  for (const FormatCase& c : kFormats)
  {
    SCOPED_TRACE(c.name);
    Harness h(c.format);
    h.Setup(kRate, kBlock);
    h.Connect("Qtractor");
    h.SetTransport(120.0, true);
    std::string loudness, truePeak;
    {
      FormatEditor e(h.Plugin());
      PlaySine(h, 2.0);
      h.TickIdle();
      loudness = e.Text(kLoudnessIdx);
      truePeak = e.Text(kTruePeakIdx);
      ASSERT_NE(loudness, kPlaceholder);
      ASSERT_NE(truePeak, kPlaceholder);
      h.TickIdle(3);  // the meter flag is used up while the editor is open
    }
    h.SetTransport(120.0, false);  // stopped: no blocks from here on
    for (int cycle = 0; cycle < 2; ++cycle)
    {
      FormatEditor e(h.Plugin());
      EXPECT_EQ(e.Text(kLoudnessIdx), kPlaceholder);  // the layout's text until the first tick
      h.TickIdle();
      EXPECT_EQ(e.Text(kLoudnessIdx), loudness);
      EXPECT_EQ(e.Text(kTruePeakIdx), truePeak);
    }
  }
}

// Opening the editor stores its draw scale in "GUI Scale". After a state reload, with the host
// then setting the values it stored (in its own precision), that is no change: the host hears
// of nothing across open/close cycles, while a real change of scale is still reported.
TEST(EditorHostCycles, OpeningAfterAReloadReportsNoParameterChange)
{
  struct Case
  {
    const char* name;
    Format format;
    double scale;
    bool hostHoldsFloats;  // a VST2 host keeps normalised values as 32-bit floats
  };
  const Case kCases[] = {{"VST2 100%", Format::kVST2, 1.0, true},   {"VST2 130%", Format::kVST2, 1.3, true},
                         {"VST2 237%", Format::kVST2, 2.37, true},  {"VST3 130%", Format::kVST3, 1.3, false},
                         {"VST3 237%", Format::kVST3, 2.37, false}, {"AAX 77%", Format::kAAX, 0.77, false}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The saved session: the plug-in's state and the values the host stored beside it.
    iplug::IByteChunk state;
    std::vector<double> stored;
    {
      Harness saved(c.format);
      saved.Connect("Qtractor");
      iplug::IParam* scale = saved.Plugin().GetParam(vantrel::kGUIScale);
      scale->Set(c.scale);
      saved.Plugin().OnParamChange(vantrel::kGUIScale, iplug::kSourcePreset, -1);
      ASSERT_TRUE(saved.SaveState(state));
      for (int i = 0; i < saved.Plugin().NParams(); ++i)
      {
        const double n = saved.Plugin().GetParam(i)->GetNormalized();
        stored.push_back(c.hostHoldsFloats ? static_cast<double>(static_cast<float>(n)) : n);
      }
    }
    // The reload: state first, then the host's stored values.
    Harness h(c.format);
    h.Connect("Qtractor");
    ASSERT_GE(h.RestoreState(state), 0);
    for (int i = 0; i < h.Plugin().NParams(); ++i)
      h.Automate(i, stored[static_cast<size_t>(i)]);
    h.ClearLogs();
    for (int cycle = 0; cycle < 3; ++cycle)
    {
      FormatEditor e(h.Plugin());
      EXPECT_NEAR(e.graphics->WindowWidth(), 624 * c.scale, 1.0);
      h.TickIdle(2);
    }
    EXPECT_TRUE(h.ParamLog().empty()) << h.ParamLog().size() << " calls, first for parameter "
                                      << h.ParamLog().front().mParamIdx;
    // "Reset GUI scale" from the editor reaches the host when it changes the scale.
    FormatEditor e(h.Plugin());
    h.Plugin().SendCommandFromUI(vantrel::kCmdResetGUIScale);
    const auto sent = h.ValuesSent();
    if (c.scale == 1.0)
    {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, vantrel::kGUIScale);
    EXPECT_DOUBLE_EQ(h.Plugin().GetParam(vantrel::kGUIScale)->FromNormalized(sent[0].second), 1.0);
  }
}

// After a reload with the transport stopped, the host sets the mode it stored (a VST3 host sets
// the controller, which hands the change to the plug-in at once): the mode's captions and units
// follow at the next tick, with no audio running, and closing and reopening keeps them.
TEST(EditorHostCycles, ModeSetByTheHostWithoutAudioMovesTheCaptions)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = edtest::PluginOf(h);
  h.Connect("Qtractor");
  iplug::IByteChunk state;
  ASSERT_TRUE(h.SaveState(state));  // "EBU IL"
  h.SetTransport(120.0, false);
  edtest::OpenedEditor e(p);
  auto visible = [&p](edtest::OpenedEditor& ed) {
    std::vector<int> shown;
    for (int i = 0; i < vantrel::kNumOverlays; ++i)
      if (!ed.Control(p.mOverlayCtrlIdx[i])->IsHidden())
        shown.push_back(i);
    return shown;
  };
  ASSERT_GE(h.RestoreState(state), 0);
  h.Automate(vantrel::kMeasureMode, p.GetParam(vantrel::kMeasureMode)->ToNormalized(vantrel::kMeasureRMSIL), -1);
  h.TickIdle();
  EXPECT_EQ(visible(e), (std::vector<int>{2, 7}));  // "text_RMS_IL.png", "text_RMS_FS0.png"
  e.Close();
  edtest::OpenedEditor again(p);
  EXPECT_EQ(visible(again), (std::vector<int>{2, 7}));
}

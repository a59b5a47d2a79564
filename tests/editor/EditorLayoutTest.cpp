// The editor's layout on a real plug-in instance, drawn offscreen: the control table, the indices
// the plug-in keeps, the state right after opening, scale and resize, and a context that cannot
// draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "editor/controls/BitmapControls.h"
#include "editor/controls/IBInfoMenuOv.h"
#include "editor/controls/IBPresetMenuOv.h"
#include "editor/controls/ParameterControls.h"
#include "tests/editor/EditorTestSupport.h"

using edtest::NoDisplay;
using edtest::OpenedEditor;
using edtest::PluginOf;
using vantrel::host::Format;
using vantrel::host::Harness;
namespace ig = iplug::igraphics;

namespace
{
// Counts every control NControls reports after opening; the corner resizer is held apart and not
// counted. With four leading rows and sixteen trailing ones, 31 leaves room for 11 overlays, so
// the loudness readout, tenth of the trailing rows, lands at 4 + 11 + 9 = 24, and the update icon
// at 4 + 11 + 15 = 30.
constexpr int kOrdinaryControls = 31;
constexpr int kFirstOverlayIdx = 4;   // after three hidden controls and the background
constexpr int kLoudnessIdx = 24;
constexpr int kTruePeakIdx = 25;
constexpr int kUpdateIconIdx = 30;
constexpr int kNoParam = -1;
constexpr int kNoTag = -1;
// Hidden parameter controls are expected to keep a default-constructed rectangle.
const ig::IRECT kEmpty{};
// Scale-one size of the editor: the background and every overlay cover it, and scaled windows are
// multiples of it.
const ig::IRECT kWholeEditor{0.f, 0.f, 624.f, 500.f};

using ClassCheck = std::function<bool(ig::IControl*)>;
// Matches through dynamic_cast, so a control of the named class or of any subclass passes a row.
template <class T>
ClassCheck Is()
{
  return [](ig::IControl* c) { return dynamic_cast<T*>(c) != nullptr; };
}

// The control table of the editor, in attach order.
struct Row
{
  // Used only in trace messages when a row fails.
  const char* name;
  ClassCheck isClass;
  ig::IRECT rect;
  // kNoParam for controls bound to no parameter; kNoTag likewise for tag.
  int param;
  int tag;
  // Empty string where a control has no tooltip; compared with EXPECT_STREQ.
  const char* tooltip;
};

// Rows follow attach order, three hidden parameter controls, the background, the overlays, then
// the sixteen visible controls, so row i is checked against control i.
std::vector<Row> ControlTable()
{
  using namespace vantrel;
  std::vector<Row> rows = {
    {"hidden GUI Scale", Is<IVParameterControlHiddenOv>(), kEmpty, kGUIScale, kNoTag, ""},
    {"hidden Tooltips", Is<IVParameterControlHiddenOv>(), kEmpty, kTooltips, kNoTag, ""},
    {"hidden update check", Is<IVParameterControlHiddenOv>(), kEmpty, kOnlineUpdateCheck, kNoTag, ""},
    {"background", Is<IBBitmapControlOv>(), kWholeEditor, kNoParam, kNoTag, ""},
  };
  // Overlays are appended in a loop so the table follows kNumOverlays.
  for (int i = 0; i < kNumOverlays; ++i)
    rows.push_back({"overlay", Is<IBBitmapControlOv>(), kWholeEditor, kNoParam, kNoTag, ""});
  const std::vector<Row> rest = {
    {"mode selector", Is<IBPopupMenuOv>(), {11, 69, 93, 91}, kMeasureMode, kNoTag,
     "Measurement mode: EBU/IL/EBU SL/RMS IL/RMS SL/Dialog"},
    {"match-gain box", Is<IVParameterControlOv>(), {116, 69, 159, 90}, kMatchGain, kNoTag,
     "Add. gain to reach target value"},
    {"sync", Is<IBSwitchControlOv>(), {470, 54, 530, 88}, kSync, kNoTag, "Toggle DAW sync."},
    {"mono", Is<IBSwitchControlOv>(), {394, 54, 454, 88}, kMono, kNoTag, "Toggle mono signal mode"},
    {"match mode", Is<IBSwitchControlOv>(), {199, 69, 281, 91}, kMatchMode, kNoTag,
     "Toggle match mode, relative/absolute"},
    {"match button", Is<IBPushControlOv>(), {264, 253, 364, 353}, kGainMatch, kNoTag,
     "Match source value with target value, click to match"},
    {"limiter", Is<IBSwitchControlOv>(), {282, 381, 346, 445}, kLimiter, kNoTag, "Toggle TruePeak limiter"},
    {"bypass", Is<IBSwitchControlOv>(), {282, 161, 346, 225}, kBypass, kNoTag, "Toggle bypass"},
    {"reset button", Is<IBPushControlOv>(), {546, 54, 606, 88}, kResetMeter, kCtrlTagResetButton,
     "Reset measurement"},
    {"source loudness", Is<IVTextControlOv>(), {47, 193, 174, 254}, kNoParam, kNoTag, "Source loudness value"},
    {"source true peak", Is<IVTextControlOv>(), {47, 352, 174, 413}, kNoParam, kNoTag, "Source TruePeak value"},
    {"target level box", Is<IVParameterControlOv>(), {437, 193, 564, 254}, kTargetLevel, kNoTag,
     "Target loudness value, click to change"},
    {"target true-peak box", Is<IVParameterControlOv>(), {437, 352, 564, 413}, kCeiling, kNoTag,
     "Target Truepack value, click to change"},
    {"preset bar", Is<IBPresetMenuOv>(), {248, 7, 474, 33}, kNoParam, kCtrlTagPresetMenu, "Preset menu"},
    {"plug-in menu", Is<IBInfoMenuOv>(), {221, 8, 244, 31}, kNoParam, kCtrlTagPluginMenu,
     "Plugin info and options"},
    {"update icon", Is<IBUpdateControlOv>(), {208, 7, 220, 31}, kNoParam, kNoTag, "Click to check for updates"},
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

// What identifies one opening's controls: classes, rectangles and the stored indices.
struct Snapshot
{
  // typeid names are only compared between openings in the same process, so their
  // implementation-specific spelling does not matter.
  std::vector<std::string> classes;
  std::vector<ig::IRECT> rects;
  std::vector<int> indices;
};

// Captures the dynamic class and rectangle of each counted control, then the control indices the
// plug-in stored while building.
Snapshot Take(OpenedEditor& e)
{
  Snapshot s;
  for (int i = 0; i < e.G().NControls(); ++i)
  {
    s.classes.push_back(typeid(*e.Control(i)).name());
    s.rects.push_back(e.Control(i)->GetRECT());
  }
  const vantrel::Vantrel3& p = e.plugin;
  // Order matters for comparison: every overlay index, then loudness, true-peak and update-icon
  // indices.
  s.indices.assign(p.mOverlayCtrlIdx.begin(), p.mOverlayCtrlIdx.end());
  s.indices.push_back(p.mSourceLoudnessCtrlIdx);
  s.indices.push_back(p.mSourceTruePeakCtrlIdx);
  s.indices.push_back(p.mUpdateIconCtrlIdx);
  return s;
}

// Returns overlay numbers, not control indices, by looking each overlay's control up through
// mOverlayCtrlIdx and keeping those not hidden.
std::vector<int> VisibleOverlays(OpenedEditor& e)
{
  std::vector<int> visible;
  for (int i = 0; i < vantrel::kNumOverlays; ++i)
    if (!e.Control(e.plugin.mOverlayCtrlIdx[i])->IsHidden())
      visible.push_back(i);
  return visible;
}

// Sets the value and runs the plug-in's handler as for a preset, so state is in place before an
// editor opens.
void SetParam(vantrel::Vantrel3& p, int idx, double value)
{
  p.GetParam(idx)->Set(value);
  p.OnParamChange(idx, iplug::kSourcePreset, -1);
}
} // namespace

TEST(EditorLayout, AttachesTheControlTableInOrder)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  OpenedEditor e(p);
  ASSERT_TRUE(e.graphics);
  const std::vector<Row> rows = ControlTable();
  // Both counts are asserted first so the loop never reads past either the controls or the rows.
  ASSERT_EQ(e.G().NControls(), kOrdinaryControls);
  ASSERT_EQ(static_cast<int>(rows.size()), kOrdinaryControls);
  for (int i = 0; i < kOrdinaryControls; ++i)
  {
    SCOPED_TRACE(testing::Message() << "control " << i << " (" << rows[i].name << ")");
    ig::IControl* c = e.Control(i);
    // On mismatch, prints the actual dynamic class name.
    EXPECT_TRUE(rows[i].isClass(c)) << typeid(*c).name();
    EXPECT_EQ(c->GetRECT(), rows[i].rect);
    EXPECT_EQ(c->GetParamIdx(), rows[i].param);
    EXPECT_EQ(c->GetTag(), rows[i].tag);
    EXPECT_STREQ(c->GetTooltip(), rows[i].tooltip);
  }
  // The indices the plug-in keeps.
  for (int i = 0; i < vantrel::kNumOverlays; ++i)
    EXPECT_EQ(p.mOverlayCtrlIdx[i], kFirstOverlayIdx + i) << "overlay " << i;
  EXPECT_EQ(p.mSourceLoudnessCtrlIdx, kLoudnessIdx);
  EXPECT_EQ(p.mSourceTruePeakCtrlIdx, kTruePeakIdx);
  EXPECT_EQ(p.mUpdateIconCtrlIdx, kUpdateIconIdx);
  EXPECT_TRUE(p.mGUIBuilt.load());
  // The corner resizer is held apart, in the bottom-right corner, in scale mode.
  ASSERT_NE(e.G().GetCornerResizer(), nullptr);
  EXPECT_TRUE(dynamic_cast<vantrel::IBCornerResizerControlOv*>(e.G().GetCornerResizer()) != nullptr);
  // A 16 by 16 square in the corner: 624 - 16 = 608 and 500 - 16 = 484.
  EXPECT_EQ(e.G().GetCornerResizer()->GetRECT(), (ig::IRECT{608, 484, 624, 500}));
  EXPECT_EQ(e.G().GetResizerMode(), ig::EUIResizerMode::Scale);
  EXPECT_TRUE(e.G().GetLayoutOnResize());
  EXPECT_NE(e.G().GetTextEntryControl(), nullptr);
  EXPECT_NE(e.G().GetPopupMenuControl(), nullptr);
  // These bounds produce the clamping checked in the resize test.
  EXPECT_FLOAT_EQ(e.G().GetMinScale(), 0.5f);
  EXPECT_FLOAT_EQ(e.G().GetMaxScale(), 3.0f);
  EXPECT_TRUE(e.G().MouseOverEnabled());
  EXPECT_FALSE(e.G().MultiTouchEnabled());
  EXPECT_TRUE(e.G().HasFont("Verdana Bold"));
  EXPECT_TRUE(e.G().HasFont("Roboto-Regular"));
}

TEST(EditorLayout, OpeningAgainBuildsTheSameControlsAndIndices)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  Snapshot first;
  {
    OpenedEditor e(p);
    // The first editor is destroyed at the end of this block, before the second opens on the same
    // plug-in.
    first = Take(e);
  }
  EXPECT_FALSE(p.mUIOpen.load());
  EXPECT_TRUE(p.mGUIBuilt.load());  // stays set after closing
  OpenedEditor e(p);
  const Snapshot second = Take(e);
  EXPECT_EQ(static_cast<int>(second.classes.size()), kOrdinaryControls);
  EXPECT_EQ(second.classes, first.classes);
  EXPECT_EQ(second.rects, first.rects);
  EXPECT_EQ(second.indices, first.indices);
}

TEST(EditorLayout, OpensWithPlaceholderReadoutsAndTheCurrentModesOverlays)
{
  struct Case
  {
    int mode;
    int tooltips;
    std::vector<int> overlays;  // caption, then the absolute unit overlay
  };
  // Caption overlay is 0 to 4 in mode order; unit overlay is 5 for EBU modes, 7 for RMS modes and
  // 9 for Dialog. Tooltips alternate so each value is met with different modes.
  const Case kCases[] = {
    {vantrel::kMeasureEBUIL, 1, {0, 5}},   {vantrel::kMeasureEBUSLMax, 0, {1, 5}},
    {vantrel::kMeasureRMSIL, 1, {2, 7}},   {vantrel::kMeasureRMSSLMax, 0, {3, 7}},
    {vantrel::kMeasureDialog, 1, {4, 9}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", tooltips " << c.tooltips);
    // A fresh harness per case keeps no state from the previous mode.
    Harness h(Format::kVST3);
    vantrel::Vantrel3& p = PluginOf(h);
    SetParam(p, vantrel::kMeasureMode, c.mode);
    SetParam(p, vantrel::kTooltips, c.tooltips);
    OpenedEditor e(p);
    // Trailing space is part of the placeholder shown before any measurement.
    EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), "--- ");
    EXPECT_EQ(e.Text(p.mSourceTruePeakCtrlIdx), "--- ");
    EXPECT_EQ(VisibleOverlays(e), c.overlays);
    EXPECT_EQ(e.G().TooltipsEnabled(), c.tooltips > 0);
    EXPECT_TRUE(p.mUIOpen.load());
  }
}

TEST(EditorLayout, StoredScaleOpensScaledWithScaleOneControls)
{
  struct Case
  {
    double scale;
    int width, height;
  };
  // Window size is the scale-one size times the scale, e.g. 1.5 gives 936 by 750.
  const Case kCases[] = {{1.0, 624, 500}, {2.0, 1248, 1000}, {0.5, 312, 250}, {1.5, 936, 750}};
  Snapshot atOne;
  {
    Harness h(Format::kVST3);
    OpenedEditor e(PluginOf(h));
    atOne = Take(e);
  }
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    Harness h(Format::kVST3);
    vantrel::Vantrel3& p = PluginOf(h);
    // Stored before opening, so the editor must take its scale from the parameter.
    SetParam(p, vantrel::kGUIScale, c.scale);
    OpenedEditor e(p);
    EXPECT_FLOAT_EQ(e.G().GetDrawScale(), static_cast<float>(c.scale));
    EXPECT_EQ(e.G().WindowWidth(), c.width);
    EXPECT_EQ(e.G().WindowHeight(), c.height);
    // Rectangles stay in scale-one coordinates; only the draw scale and window size change.
    EXPECT_EQ(Take(e).rects, atOne.rects);
    // Attaching the corner resizer stored the editor's scale in "GUI Scale".
    EXPECT_DOUBLE_EQ(p.GetParam(vantrel::kGUIScale)->Value(), c.scale);
  }
}

TEST(EditorLayout, ResizeKeepsTheControlsAndClampsTheScale)
{
  struct Case
  {
    float requested, applied;
  };
  // 5.0 is clamped to the 3.0 maximum and 0.25 to the 0.5 minimum; the last case returns to scale
  // one.
  const Case kCases[] = {{1.5f, 1.5f}, {3.0f, 3.0f}, {5.0f, 3.0f}, {0.25f, 0.5f}, {1.0f, 1.0f}};
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  OpenedEditor e(p);
  // Pointers are kept to prove resizing reuses the same control objects instead of rebuilding
  // them.
  std::vector<ig::IControl*> before;
  for (int i = 0; i < e.G().NControls(); ++i)
    before.push_back(e.Control(i));
  const Snapshot layout = Take(e);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "scale " << c.requested);
    e.G().Resize(vantrel::kEditorWidth, vantrel::kEditorHeight, c.requested);
    EXPECT_FLOAT_EQ(e.G().GetDrawScale(), c.applied);
    ASSERT_EQ(e.G().NControls(), kOrdinaryControls);
    for (int i = 0; i < kOrdinaryControls; ++i)
      EXPECT_EQ(e.Control(i), before[i]) << "control " << i;
    EXPECT_EQ(Take(e).rects, layout.rects);
    EXPECT_EQ(Take(e).indices, layout.indices);
    // Every change of scale is stored in "GUI Scale" through the corner resizer.
    EXPECT_DOUBLE_EQ(p.GetParam(vantrel::kGUIScale)->Value(), c.applied);
    // Resizer rectangle also stays in scale-one coordinates at every scale.
    EXPECT_EQ(e.G().GetCornerResizer()->GetRECT(), (ig::IRECT{608, 484, 624, 500}));
  }
}

TEST(EditorLayout, WithoutADrawingContextNothingIsBuiltAndRefreshesDoNothing)
{
  // Kept alive for the whole test, so the later offscreen opening happens without a display as
  // well.
  NoDisplay noDisplay;
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  ASSERT_TRUE(p.HasUI());
  p.SetEditorWindowed(true);  // a host window is asked for, but there is no display
  OpenedEditor e(p);
  // Cleared right after opening so the second editor below is not asked for a host window.
  p.SetEditorWindowed(false);
  ASSERT_TRUE(e.graphics);
  EXPECT_FALSE(e.G().HasDrawingContext());
  // Nothing is attached, not even the corner resizer, and the build flag stays false.
  EXPECT_EQ(e.G().NControls(), 0);
  EXPECT_EQ(e.G().GetCornerResizer(), nullptr);
  EXPECT_FALSE(p.HasUI());
  EXPECT_FALSE(p.mGUIBuilt.load());
  // Each refresh path runs with no controls; mMeterDirty forces the idle tick to attempt a meter
  // update too. None may add controls.
  p.UpdateModeOverlays();
  p.UpdateReadouts();
  p.mMeterDirty = true;
  h.TickIdle();
  EXPECT_EQ(e.G().NControls(), 0);
  // The flag stays cleared, also for an editor that could draw.
  e.Close();
  OpenedEditor offscreen(p);
  EXPECT_FALSE(p.HasUI());
}

TEST(EditorLayout, ScreenshotAtScaleOne)
{
  Harness h(Format::kVST3);
  OpenedEditor e(PluginOf(h));
  // Any earlier file is removed so the size check can only pass on a newly written screenshot.
  const std::filesystem::path file = std::filesystem::path(VANTREL_EDITOR_SCREENSHOT_DIR) / "editor-scale1.png";
  std::filesystem::remove(file);
  ASSERT_TRUE(e.G().SaveScreenshotPng(file.string().c_str()));
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  // The artwork is drawn: the image is not one flat colour.
  ig::IColor corner, panel;
  // (2, 2) lies in the corner; (110, 223) lies inside the source loudness readout's rectangle {47,
  // 193, 174, 254}.
  ASSERT_TRUE(e.G().GetPixel(2, 2, corner));
  ASSERT_TRUE(e.G().GetPixel(110, 223, panel));
  EXPECT_NE(corner, panel);
}

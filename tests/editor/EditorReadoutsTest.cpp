// The read-outs and mode overlays on an opened editor, fed with published meter values, and the
// idle handler that refreshes them and carries out the editor's other requests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/igraphics/IPopupMenu.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "platform/os/Desktop.h"
#include "tests/editor/EditorTestSupport.h"

using edtest::OpenedEditor;
using edtest::PluginOf;
using vantrel::host::Format;
using vantrel::host::Harness;
namespace ig = iplug::igraphics;

namespace
{
// The far grey; the blend in Readout moves each channel from 180 toward the on-target colour as a
// reading nears its target, and is fully grey at one unit or more away.
constexpr ig::IColor kFar{255, 180, 180, 180};
constexpr ig::IColor kOnTarget{255, 244, 189, 47};
// The midpoint of the blend, each channel truncated: 212 from 180 and 244, 184 from 180 and 189,
// 113 from 180 and 47.
constexpr ig::IColor kHalfUnit{255, 212, 184, 113};

// Converts a level in dB to linear amplitude, so -1 dB gives about 0.891; the true-peak holds are
// published in this linear form.
double Amplitude(double db)
{
  return std::pow(10.0, db / 20.0);
}

// Sets the value and then calls OnParamChange with a preset source, so the plug-in reacts as it
// does to a preset load rather than to an edit coming from the editor.
void SetParam(vantrel::Vantrel3& p, int idx, double value)
{
  p.GetParam(idx)->Set(value);
  p.OnParamChange(idx, iplug::kSourcePreset, -1);
}

// A user edit from the editor, as a control sends it.
void EditFromUI(vantrel::Vantrel3& p, int idx, double value)
{
  // SendParameterValueFromUI takes a normalised value, so the plain value goes through the
  // parameter's own ToNormalized first.
  p.SendParameterValueFromUI(idx, p.GetParam(idx)->ToNormalized(value));
}

// Returns the overlay indices whose controls are not hidden, in ascending order, so a comparison
// with an expected vector also checks the order.
std::vector<int> VisibleOverlays(OpenedEditor& e)
{
  std::vector<int> visible;
  for (int i = 0; i < vantrel::kNumOverlays; ++i)
    if (!e.Control(e.plugin.mOverlayCtrlIdx[i])->IsHidden())
      visible.push_back(i);
  return visible;
}

// Records what the desktop is asked to open; reports a network connection.
struct DesktopRecorder
{
  // Installs the recording hooks and keeps the ones they replace; the destructor restores those,
  // so hooks never outlive the test that set them.
  DesktopRecorder()
  {
    vantrel::os::DesktopHooks hooks;
    // Reports a connection, so code that checks for the network before launching goes ahead.
    hooks.mIsOnline = [] { return true; };
    hooks.mLaunch = [this](const std::vector<std::string>& argv) {
      // Only the last argument is kept, which is where the launched address is expected; an empty
      // argv records an empty string.
      launched.push_back(argv.empty() ? std::string() : argv.back());
      return true;
    };
    previous = vantrel::os::SetDesktopHooks(hooks);
  }
  ~DesktopRecorder() { vantrel::os::SetDesktopHooks(previous); }
  vantrel::os::DesktopHooks previous;
  std::vector<std::string> launched;
};
} // namespace

// Each case runs on a fresh harness and editor, so no mode, display setting or meter value carries
// over from the case before.
TEST(EditorReadouts, TextAndColourFollowTheModeAndTheMetersDataState)
{
  struct Case
  {
    const char* name;
    int mode;
    int showAbsolute;
    vantrel::MeterSnapshot meters;
    const char* loudnessText;
    ig::IColor loudnessColor;
  };
  // Each builder sets only the fields its mode reads and leaves the rest of the snapshot at its
  // defaults.
  auto ebu = [](double lufs, bool data) {
    vantrel::MeterSnapshot s;
    s.mEBUIntegratedLufs = lufs;
    s.mEBUHasData = data;
    return s;
  };
  auto shortTerm = [](double lufs, bool block) {
    vantrel::MeterSnapshot s;
    s.mEBUShortTermMaxLufs = lufs;
    s.mEBUShortTermHasBlock = block;
    return s;
  };
  auto rms = [](double integrated, double shortTermMax) {
    vantrel::MeterSnapshot s;
    s.mRMSIntegratedDb = integrated;
    s.mRMSShortTermMaxDb = shortTermMax;
    return s;
  };
  auto dialog = [](double lufs, bool data) {
    vantrel::MeterSnapshot s;
    s.mDialogLufs = lufs;
    s.mDialogHasData = data;
    return s;
  };
  using namespace vantrel;
  // The colour follows the printed, rounded value: -23.04 prints -23.0 and takes the full target
  // colour, and -70.04 rounds onto the gate and reads "-inf ". With no data the text is "--- "
  // while the colour still comes from the stored value, so Dialog at -23.0 keeps the target
  // colour.
  const Case kCases[] = {
    {"EBU IL before its first block", kMeasureEBUIL, 1, ebu(kNotComputedLufs, false), "--- ", kFar},
    {"EBU IL rounds to the target", kMeasureEBUIL, 1, ebu(-23.04, true), "-23.0", kOnTarget},
    {"EBU IL half a unit low", kMeasureEBUIL, 1, ebu(-23.5, true), "-23.5", kHalfUnit},
    {"EBU IL rounding to the gate", kMeasureEBUIL, 1, ebu(-70.04, true), "-inf ", kFar},
    {"EBU IL relative", kMeasureEBUIL, 0, ebu(-21.5, true), "+1.5", kFar},
    {"EBU SL before its first block", kMeasureEBUSLMax, 1, shortTerm(-20.0, false), "--- ", kFar},
    {"EBU SL", kMeasureEBUSLMax, 1, shortTerm(-20.0, true), "-20.0", kFar},
    {"RMS IL in silence", kMeasureRMSIL, 1, rms(kSilenceDb, kSilenceDb), "-inf ", kFar},
    {"RMS IL below the gate level", kMeasureRMSIL, 1, rms(-80.0, kSilenceDb), "-80.0", kFar},
    {"RMS SL", kMeasureRMSSLMax, 1, rms(-40.0, -23.0), "-23.0", kOnTarget},
    {"RMS SL relative on target", kMeasureRMSSLMax, 0, rms(-40.0, -23.0), "0.0", kOnTarget},
    {"Dialog before speech", kMeasureDialog, 1, dialog(-23.0, false), "--- ", kOnTarget},
    {"Dialog", kMeasureDialog, 1, dialog(-22.5, true), "-22.5", kHalfUnit},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Harness h(Format::kVST3);
    vantrel::Vantrel3& p = PluginOf(h);
    SetParam(p, kMeasureMode, c.mode);
    // Written directly before the editor opens: 1 shows absolute levels, 0 shows the distance from
    // the target, so -21.5 reads "+1.5".
    p.mShowAbsolute = c.showAbsolute;
    OpenedEditor e(p);
    vantrel::MeterSnapshot meters = c.meters;
    // Both holds are added to every case; the larger, -1 dB, sits exactly on the ceiling.
    meters.mTruePeakHoldL = Amplitude(-6.0);
    meters.mTruePeakHoldR = Amplitude(-1.0);
    p.mReadings.Store(meters);
    // Called directly, so the read-outs change without an idle tick or the meter flag.
    p.UpdateReadouts();
    EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), c.loudnessText);
    EXPECT_EQ(e.Color(p.mSourceLoudnessCtrlIdx), c.loudnessColor);
    // The larger hold against the -1 dBTP ceiling.
    EXPECT_EQ(e.Text(p.mSourceTruePeakCtrlIdx), "-1.0");
    EXPECT_EQ(e.Color(p.mSourceTruePeakCtrlIdx), kOnTarget);
  }
}

TEST(EditorReadouts, SilenceReadsMinusInfinityAndAModeOutOfRangeChangesNothing)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  SetParam(p, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  OpenedEditor e(p);
  p.UpdateReadouts();  // fresh meters: RMS silence, no true peak
  EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), "-inf ");
  EXPECT_EQ(e.Text(p.mSourceTruePeakCtrlIdx), "-inf ");
  // Written to the member directly, bypassing the parameter, so the mode can lie outside every
  // known value.
  constexpr int kUnknownMode = 7;
  p.mMeasureMode = kUnknownMode;
  vantrel::MeterSnapshot loud;
  loud.mRMSIntegratedDb = -10.0;
  loud.mTruePeakHoldL = 1.0;
  p.mReadings.Store(loud);
  p.UpdateReadouts();
  // An unknown mode leaves both read-outs with the text they had, even though louder meters were
  // stored.
  EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), "-inf ");
  EXPECT_EQ(e.Text(p.mSourceTruePeakCtrlIdx), "-inf ");
  // With the unknown mode, no overlay matches, so every one is hidden.
  p.UpdateModeOverlays();
  EXPECT_TRUE(VisibleOverlays(e).empty());
}

TEST(EditorReadouts, ModeChangeFromTheEditorSwapsTheOverlays)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  OpenedEditor e(p);
  EXPECT_EQ(VisibleOverlays(e), (std::vector<int>{0, 5}));  // "text_EBU_IL.png", "text_EBU_FS0.png"
  // An edit from the editor swaps the overlays at once, with no idle tick.
  EditFromUI(p, vantrel::kMeasureMode, vantrel::kMeasureRMSSLMax);
  EXPECT_EQ(VisibleOverlays(e), (std::vector<int>{3, 7}));  // "text_RMS_SL.png", "text_RMS_FS0.png"
  p.mShowAbsolute = 0;
  // Only the unit overlay depends on the display setting; the mode overlay stays at 3.
  p.UpdateModeOverlays();
  EXPECT_EQ(VisibleOverlays(e), (std::vector<int>{3, 8}));  // relative units
}

TEST(EditorReadouts, TooltipSwitchFollowsTheParameter)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  OpenedEditor e(p);
  EXPECT_TRUE(e.G().TooltipsEnabled());
  EditFromUI(p, vantrel::kTooltips, 0);
  EXPECT_FALSE(e.G().TooltipsEnabled());
  // UpdateModeOverlays reapplies the tooltip state from mTooltips, so writing the member and
  // calling it turns tooltips back on.
  p.UpdateModeOverlays();
  EXPECT_FALSE(e.G().TooltipsEnabled());
  p.mTooltips = 1;
  p.UpdateModeOverlays();
  EXPECT_TRUE(e.G().TooltipsEnabled());
}

TEST(EditorIdle, RefreshesTheReadoutsOnlyOnTheMeterFlag)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  vantrel::MeterSnapshot meters;
  meters.mEBUIntegratedLufs = -18.0;
  meters.mEBUHasData = true;
  p.mReadings.Store(meters);
  p.mMeterDirty = true;
  // With no editor the flag stays set, so the values stored now appear once an editor is open.
  h.TickIdle();  // editor closed: the read-outs wait, the flag stays set
  EXPECT_TRUE(p.mMeterDirty.load());
  OpenedEditor e(p);
  // Opening alone does not refresh the loudness read-out.
  EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), "--- ");
  h.TickIdle();  // the first tick after opening refreshes
  EXPECT_FALSE(p.mMeterDirty.load());
  EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), "-18.0");
  meters.mEBUIntegratedLufs = -19.0;
  p.mReadings.Store(meters);
  // A new snapshot without the flag is not shown, however many ticks pass.
  h.TickIdle(3);  // no flag: no refresh
  EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), "-18.0");
  p.mMeterDirty = true;
  h.TickIdle();
  EXPECT_EQ(e.Text(p.mSourceLoudnessCtrlIdx), "-19.0");
}

TEST(EditorIdle, HandsTheLatencyOverToIdentifiedHostsButProTools)
{
  struct Case
  {
    const char* host;  // null: not connected
    int hostId;
    bool handedOver;
  };
  const Case kCases[] = {{nullptr, vantrel::kHostNotIdentified, false},
                         {"ProTools", vantrel::kHostProtools, false},
                         {"Cubase", vantrel::kHostCubase, true},
                         {"REAPER", vantrel::kHostReaper, true}};
  // A latency that differs from the starting one, so a handover shows in GetLatency.
  constexpr int kPending = 64;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.host ? c.host : "not connected");
    Harness h(Format::kVST3);
    vantrel::Vantrel3& p = PluginOf(h);
    if (c.host)
      h.Connect(c.host);
    ASSERT_EQ(p.GetHost(), c.hostId);
    const int before = p.GetLatency();
    p.mPendingLatency = kPending;
    // No editor is opened in this test, so the idle handler passes the latency on without one.
    // Only Cubase and REAPER take the pending 64; Pro Tools and an unidentified host keep the
    // latency they had.
    h.TickIdle();  // also with the editor closed
    EXPECT_EQ(p.GetLatency(), c.handedOver ? kPending : before);
    // A second tick leaves the latency unchanged.
    h.TickIdle();
    EXPECT_EQ(p.GetLatency(), c.handedOver ? kPending : before);
  }
}

TEST(EditorIdle, ResizesOnlyOnceTheMenuHasCollapsed)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  OpenedEditor e(p);
  ig::IPopupMenu menu;
  menu.AddItem("item");
  e.G().CreatePopupMenu(*e.Control(p.mUpdateIconCtrlIdx), menu, e.Control(p.mUpdateIconCtrlIdx)->GetRECT());
  ASSERT_TRUE(e.G().GetPopupMenuControl()->IsOpen());
  // Scale 1.5 asks for 936 by 750, which is 624 by 500 times 1.5.
  EditFromUI(p, vantrel::kGUIScale, 1.5);
  EXPECT_TRUE(p.mResizePending.load());
  h.TickIdle();
  // While the popup menu is open, the tick keeps the resize pending and the window keeps its 624
  // width.
  EXPECT_TRUE(p.mResizePending.load());
  EXPECT_EQ(e.G().WindowWidth(), 624);
  e.G().GetPopupMenuControl()->Dismiss();
  // With the menu dismissed, the next tick resizes and clears the flag.
  h.TickIdle();
  EXPECT_FALSE(p.mResizePending.load());
  EXPECT_EQ(e.G().WindowWidth(), 936);
  EXPECT_EQ(e.G().WindowHeight(), 750);
}

TEST(EditorIdle, ScaleSetWhileClosedTakesEffectAtOpening)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  // Set as a preset would set it; the editor is closed, so the resize can only stay pending.
  SetParam(p, vantrel::kGUIScale, 2.0);
  EXPECT_TRUE(p.mResizePending.load());
  h.TickIdle();  // closed: stays pending
  EXPECT_TRUE(p.mResizePending.load());
  OpenedEditor e(p);
  // Opening builds the editor at scale 2, 624 times 2, without waiting for an idle tick.
  EXPECT_EQ(e.G().WindowWidth(), 1248);
  h.TickIdle();  // the pending resize changes nothing now
  EXPECT_FALSE(p.mResizePending.load());
  EXPECT_EQ(e.G().WindowWidth(), 1248);
}

TEST(EditorIdle, ShowsTheAboutBoxOncePerRequest)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  OpenedEditor e(p);
  std::vector<std::string> captions;
  // The recorder stands in for a real dialog and checks that only an OK-type box is asked for.
  e.G().SetMessageBoxFunc([&captions](const std::string&, const std::string& caption, ig::EMsgBoxType type) {
    EXPECT_EQ(type, ig::kMB_OK);
    captions.push_back(caption);
    return ig::kOK;
  });
  p.SendCommandFromUI(vantrel::kCmdAbout);
  // Two requests before a tick share one flag, so only one box appears.
  p.SendCommandFromUI(vantrel::kCmdAbout);
  EXPECT_TRUE(captions.empty());  // shown by the idle handler, not by the command
  h.TickIdle();
  EXPECT_EQ(captions, (std::vector<std::string>{"About"}));
  EXPECT_FALSE(p.mAboutRequested.load());
  // The handler cleared the flag, so a later tick shows nothing more.
  h.TickIdle();
  EXPECT_EQ(captions.size(), 1u);
}

TEST(EditorIdle, OpensTheVersionPageOnceAndTheUpdateIconStaysOff)
{
  // Declared first so that it outlives the harness and the editor, and the old hooks come back
  // only after both are gone.
  DesktopRecorder desktop;
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = PluginOf(h);
  OpenedEditor e(p);
  p.SendCommandFromUI(vantrel::kCmdCheckForUpdate);
  h.TickIdle();
  // The second tick must not launch again: the request flag was cleared by the first.
  h.TickIdle();
  ASSERT_EQ(desktop.launched.size(), 1u);
  EXPECT_EQ(desktop.launched[0], p.GetUpdateCheckURL());
  EXPECT_FALSE(p.mUpdateCheckRequested.load());
  // The update icon stays off after the version page opens.
  EXPECT_EQ(e.Control(p.mUpdateIconCtrlIdx)->GetValue(), 0.0);
}

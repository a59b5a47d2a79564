#include "editor/Layout.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "editor/controls/BitmapControls.h"
#include "editor/controls/ControlCommands.h"
#include "editor/controls/IBInfoMenuOv.h"
#include "editor/controls/IBPresetMenuOv.h"
#include "editor/controls/ParameterControls.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
namespace
{
namespace ig = iplug::igraphics;

constexpr int kEditorFps = 60;
constexpr const char* kLayoutFont = "Verdana Bold";
constexpr const char* kLayoutFontFile = "verdanab.ttf";
constexpr const char* kDefaultFontFile = "Roboto-Regular.ttf";

// The caption and unit overlays, in the order of Vantrel3::mOverlayCtrlIdx.
constexpr std::array<const char*, kNumOverlays> kOverlayBitmaps = {
  "text_EBU_IL.png",  "text_EBU_SL.png",  "text_RMS_IL.png",  "text_RMS_SL.png",
  "text_DIAL_IL.png", "text_EBU_FS0.png", "text_EBU_FS1.png", "text_RMS_FS0.png",
  "text_RMS_FS1.png", "text_DIAL_FS0.png", "text_DIAL_FS1.png",
};

// Frame counts of the bitmaps (frames stacked vertically).
constexpr int kOneFrame = 1;
constexpr int kTwoFrames = 2;
constexpr int kModeFrames = kNumMeasureModes;  // one frame per measurement mode

// Gearing of the three parameter boxes: a drag over four box heights covers the range.
constexpr double kBoxGearing = 4.0;

// Text sizes, points.
constexpr float kSmallTextSize = 14.f;
constexpr float kLargeTextSize = 40.f;

// Colours (alpha, red, green, blue).
constexpr IColor kGainBoxColor{255, 180, 180, 180};
constexpr IColor kReadoutColor{255, 255, 168, 48};
constexpr IColor kTargetBoxColor{255, 244, 189, 47};
constexpr IColor kPresetNameColor{255, 159, 160, 161};

// The change-log page on the maker's web host: the page path with the lower-case product word.
constexpr const char* kChangelogPathFormat = "/products/%s#Changelog";
constexpr const char* kChangelogProductWord = "vantrel";
constexpr size_t kMaxChangelogBytes = 1024;

// Rectangles and positions at scale 1, in points.
const ig::IRECT kGainBoxRect{116.f, 69.f, 159.f, 90.f};
const ig::IRECT kSourceLoudnessRect{47.f, 193.f, 174.f, 254.f};
const ig::IRECT kSourceTruePeakRect{47.f, 352.f, 174.f, 413.f};
const ig::IRECT kTargetLevelRect{437.f, 193.f, 564.f, 254.f};
const ig::IRECT kTargetTruePeakRect{437.f, 352.f, 564.f, 413.f};
const ig::IRECT kPresetBarRect{248.f, 7.f, 474.f, 33.f};
const ig::IRECT kPresetMenuRect{248.f, 7.f, 426.f, 33.f};
const ig::IRECT kPresetNameRect{252.f, 7.f, 408.f, 33.f};
struct Point
{
  float x = 0.f;
  float y = 0.f;
};
constexpr Point kSyncAt{470.f, 54.f};
constexpr Point kMonoAt{394.f, 54.f};
constexpr Point kMatchModeAt{199.f, 69.f};
constexpr Point kMatchButtonAt{264.f, 253.f};
constexpr Point kLimiterAt{282.f, 381.f};
constexpr Point kBypassAt{282.f, 161.f};
constexpr Point kResetAt{546.f, 54.f};
constexpr Point kUpdateIconAt{208.f, 7.f};

// Tooltips.
constexpr const char* kTipMeasureMode = "Measurement mode: EBU/IL/EBU SL/RMS IL/RMS SL/Dialog";
constexpr const char* kTipMatchGain = "Add. gain to reach target value";
constexpr const char* kTipSync = "Toggle DAW sync.";
constexpr const char* kTipMono = "Toggle mono signal mode";
constexpr const char* kTipMatchMode = "Toggle match mode, relative/absolute";
constexpr const char* kTipMatchButton = "Match source value with target value, click to match";
constexpr const char* kTipLimiter = "Toggle TruePeak limiter";
constexpr const char* kTipBypass = "Toggle bypass";
constexpr const char* kTipReset = "Reset measurement";
constexpr const char* kTipSourceLoudness = "Source loudness value";
constexpr const char* kTipSourceTruePeak = "Source TruePeak value";
constexpr const char* kTipTargetLevel = "Target loudness value, click to change";
constexpr const char* kTipTargetTruePeak = "Target Truepack value, click to change";
constexpr const char* kTipPresetMenu = "Preset menu";
constexpr const char* kTipPluginMenu = "Plugin info and options";
constexpr const char* kTipUpdateIcon = "Click to check for updates";

constexpr const char* kInitialReadoutText = "--- ";

// A text style of the layout: "Verdana Bold", white text-entry background, black entry text.
ig::IText LayoutText(float size, const IColor& color, ig::EAlign align, ig::EVAlign valign)
{
  ig::IText text;
  text.mFont = kLayoutFont;
  text.mSize = size;
  text.mColor = color;
  text.mTextEntryBGColor = ig::COLOR_WHITE;
  text.mTextEntryFGColor = ig::COLOR_BLACK;
  text.mAngle = 0.f;
  text.mAlign = align;
  text.mVAlign = valign;
  return text;
}

std::string ChangelogAddress()
{
  std::string path = kChangelogPathFormat;
  path.replace(path.find("%s"), 2, kChangelogProductWord);
  std::string address = std::string(kMakerWebHost) + path;
  if (address.size() > kMaxChangelogBytes - 1)
    address.resize(kMaxChangelogBytes - 1);
  return address;
}

// The last ordinary control's index.
int32_t LastControlIdx(const ig::IGraphics& graphics)
{
  return graphics.NControls() - 1;
}

// What the parameter handler asks of the editor; every query looks the context up afresh, so
// the answers always concern the editor that is open (the handler asks only while one is).
void InstallEditorQueries(Vantrel3& plugin)
{
  EditorQueries& q = plugin.mEditorQueries;
  q.mChosenPresetPath = [&plugin]() -> std::string {
    ig::IGraphics* ui = plugin.GetUI();
    auto* bar = ui ? dynamic_cast<IBPresetMenuOv*>(ui->GetControlWithTag(kCtrlTagPresetMenu)) : nullptr;
    return bar ? bar->GetChosenPath() : std::string();
  };
  q.mResetShiftClick = [&plugin]() {
    ig::IGraphics* ui = plugin.GetUI();
    auto* button = ui ? dynamic_cast<IBPushControlOv*>(ui->GetControlWithTag(kCtrlTagResetButton)) : nullptr;
    return button && button->GetPressMods().L && button->GetPressMods().S;
  };
  q.mDrawScale = [&plugin]() {
    ig::IGraphics* ui = plugin.GetUI();
    return ui ? static_cast<double>(ui->GetDrawScale()) : plugin.mGUIScale.load();
  };
  q.mTooltipsEnabled = [&plugin]() {
    ig::IGraphics* ui = plugin.GetUI();
    return ui && ui->TooltipsEnabled();
  };
  q.mEnableTooltips = [&plugin](bool enable) {
    if (ig::IGraphics* ui = plugin.GetUI())
      ui->EnableTooltips(enable);
  };
  q.mShowMessage = [&plugin](const std::string& text) {
    if (ig::IGraphics* ui = plugin.GetUI())
      ui->ShowMessageBox(text.c_str(), plugin.GetPluginName(), ig::kMB_OK);
  };
}
} // namespace

ig::IGraphics* MakeEditorGraphics(Vantrel3& plugin, float drawScale)
{
  const ig::EBackend backend = plugin.GetEditorWindowed() ? ig::EBackend::X11 : ig::EBackend::Offscreen;
  return new ig::IGraphics(plugin, kEditorWidth, kEditorHeight, kEditorFps, drawScale, backend);
}

void LayoutUI(Vantrel3& plugin, ig::IGraphics* graphics)
{
  if (!graphics)
    return;
  ig::IGraphics& g = *graphics;
  // 1. No drawing context: the host is told from now on that there is no editor.
  if (!g.HasDrawingContext())
  {
    plugin.SetHasUI(false);
    return;
  }
  // 2. A resize runs the layout again: the controls stay as they are.
  if (g.NControls() > 0)
    return;
  InstallEditorQueries(plugin);

  // 3. Fonts.
  g.LoadFont(ig::kDefaultFontName, kDefaultFontFile);
  g.LoadFont(kLayoutFont, kLayoutFontFile);

  // 4. Text entry and in-editor popup menus.
  g.AttachTextEntryControl();
  if (!g.GetPopupMenuControl())
    g.AttachPopupMenuControl(ig::DEFAULT_TEXT, ig::IRECT());

  // 5.
  g.EnableMultiTouch(false);
  g.EnableMouseOver(true);

  // 6. The controls, in attach order.
  const ig::IText gainBoxText = LayoutText(kSmallTextSize, kGainBoxColor, ig::EAlign::kFar, ig::EVAlign::kMiddle);
  const ig::IText targetBoxText = LayoutText(kLargeTextSize, kTargetBoxColor, ig::EAlign::kFar, ig::EVAlign::kMiddle);
  const ig::IText presetNameText =
    LayoutText(kSmallTextSize, kPresetNameColor, ig::EAlign::kCenter, ig::EVAlign::kMiddle);
  plugin.mReadoutText = LayoutText(kLargeTextSize, kReadoutColor, ig::EAlign::kFar, ig::EVAlign::kMiddle);

  auto attachWithTooltip = [&g](ig::IControl* control, const char* tooltip, int tag = ig::kNoTag) {
    g.AttachControl(control, tag);
    control->SetTooltip(tooltip);
    return control;
  };

  // Rows 1-3: invisible controls that keep these parameters bound in the editor.
  g.AttachControl(new IVParameterControlHiddenOv(kGUIScale));
  g.AttachControl(new IVParameterControlHiddenOv(kTooltips));
  g.AttachControl(new IVParameterControlHiddenOv(kOnlineUpdateCheck));

  // Row R: the corner resizer in scale mode; attaching it stores the draw scale (command 24).
  const ig::IBitmap resizeBitmap = g.LoadBitmap("button_resize.png", kTwoFrames);
  g.AttachCornerResizer(new IBCornerResizerControlOv(g.GetBounds(), static_cast<float>(resizeBitmap.W()), resizeBitmap,
                                                     kNoCommand, kNoCommand, kCmdStoreWindowScale, kCmdResetGUIScale,
                                                     IBCornerResizerControlOv::kModeScale),
                        ig::EUIResizerMode::Scale, true);
  // 7. The scale limits come from "GUI Scale".
  if (const iplug::IParam* scale = plugin.GetParam(kGUIScale))
  {
    const double lo = std::min(scale->GetMin(), scale->GetMax());
    const double hi = std::max(scale->GetMin(), scale->GetMax());
    g.SetScaleConstraints(static_cast<float>(lo), static_cast<float>(hi));
  }

  // Rows 4-15: the background, then the eleven overlays.
  g.AttachControl(new IBBitmapControlOv(g.LoadBitmap("background.png", kOneFrame)));
  for (int i = 0; i < kNumOverlays; ++i)
  {
    g.AttachControl(new IBBitmapControlOv(g.LoadBitmap(kOverlayBitmaps[i], kOneFrame)));
    plugin.mOverlayCtrlIdx[i] = LastControlIdx(g);
  }

  // Rows 16-24: mode selector, match-gain box, switches and buttons.
  attachWithTooltip(new IBPopupMenuOv(g.LoadBitmap("targetmode.png", kModeFrames)), kTipMeasureMode);
  attachWithTooltip(new IVParameterControlOv(kGainBoxRect, kMatchGain, gainBoxText, kBoxGearing), kTipMatchGain);
  attachWithTooltip(new IBSwitchControlOv(kSyncAt.x, kSyncAt.y, g.LoadBitmap("sync.png", kTwoFrames), kSync), kTipSync);
  attachWithTooltip(new IBSwitchControlOv(kMonoAt.x, kMonoAt.y, g.LoadBitmap("mono.png", kTwoFrames), kMono), kTipMono);
  attachWithTooltip(new IBSwitchControlOv(kMatchModeAt.x, kMatchModeAt.y, g.LoadBitmap("matchmode.png", kTwoFrames),
                                          kMatchMode),
                    kTipMatchMode);
  attachWithTooltip(new IBPushControlOv(kMatchButtonAt.x, kMatchButtonAt.y, g.LoadBitmap("matchtarget.png", kTwoFrames),
                                        kGainMatch),
                    kTipMatchButton);
  attachWithTooltip(new IBSwitchControlOv(kLimiterAt.x, kLimiterAt.y, g.LoadBitmap("limit.png", kTwoFrames), kLimiter),
                    kTipLimiter);
  attachWithTooltip(new IBSwitchControlOv(kBypassAt.x, kBypassAt.y, g.LoadBitmap("bypass.png", kTwoFrames), kBypass),
                    kTipBypass);
  attachWithTooltip(new IBPushControlOv(kResetAt.x, kResetAt.y, g.LoadBitmap("reset.png", kTwoFrames), kResetMeter),
                    kTipReset, kCtrlTagResetButton);

  // Rows 25-26: the source read-outs, "--- " until the first refresh.
  attachWithTooltip(new IVTextControlOv(kSourceLoudnessRect, kInitialReadoutText, plugin.mReadoutText,
                                        ig::COLOR_TRANSPARENT, false),
                    kTipSourceLoudness);
  plugin.mSourceLoudnessCtrlIdx = LastControlIdx(g);
  attachWithTooltip(new IVTextControlOv(kSourceTruePeakRect, kInitialReadoutText, plugin.mReadoutText,
                                        ig::COLOR_TRANSPARENT, false),
                    kTipSourceTruePeak);
  plugin.mSourceTruePeakCtrlIdx = LastControlIdx(g);

  // Rows 27-28: the target boxes.
  attachWithTooltip(new IVParameterControlOv(kTargetLevelRect, kTargetLevel, targetBoxText, kBoxGearing),
                    kTipTargetLevel);
  attachWithTooltip(new IVParameterControlOv(kTargetTruePeakRect, kCeiling, targetBoxText, kBoxGearing),
                    kTipTargetTruePeak);

  // Row 29: the preset bar.
  attachWithTooltip(new IBPresetMenuOv(&plugin, kPresetBarRect, kPresetMenuRect, kPresetNameRect, presetNameText,
                                       g.LoadBitmap("button_previous.png", kTwoFrames),
                                       g.LoadBitmap("button_next.png", kTwoFrames), &plugin.mPresets,
                                       plugin.mDataFolder.c_str()),
                    kTipPresetMenu, kCtrlTagPresetMenu);

  // Row 30: the plug-in menu button.
  attachWithTooltip(new IBInfoMenuOv(&plugin, g.LoadBitmap("pluginmenu.png", kTwoFrames), plugin.mDataFolder,
                                     ChangelogAddress(), {}, {}, {}, plugin.mExtraParams, plugin.mFirstExtraParamTag),
                    kTipPluginMenu, kCtrlTagPluginMenu);

  // Row 31: the update icon; its tooltip is set before it is attached.
  auto* updateIcon = new IBUpdateControlOv(kUpdateIconAt.x, kUpdateIconAt.y,
                                           g.LoadBitmap("iconupdateavailable.png", kTwoFrames), kCmdCheckForUpdate);
  updateIcon->SetTooltip(kTipUpdateIcon);
  g.AttachControl(updateIcon);
  plugin.mUpdateIconCtrlIdx = LastControlIdx(g);

  // 8.
  plugin.mGUIBuilt = true;
  plugin.UpdateModeOverlays();
}
VANTREL_NAMESPACE_END

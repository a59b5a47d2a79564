/*
 * Tests for the preset bar and for EllipsizeMiddle. BarRig puts an IBPresetMenuOv at the layout's
 * places on the real plug-in, answers file dialogs from a scripted reply, and works the bar with
 * clicks on the name (which opens the menu) and on the previous and next buttons. Results are read
 * from the three parameters presets carry, the bar's factory index and chosen path, the preset
 * name the plug-in reports, and the harness's parameter log. Menu item numbers such as mItemLoad
 * are filled in when the menu is built, so every choice follows an OpenMenu.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/controls/EllipsizeMiddle.h"
#include "editor/controls/IBPresetMenuOv.h"
#include "platform/igraphics/IModalDialogControl.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "tests/editor/controls/ControlTestSupport.h"
#include "tests/igraphics/StandInDesktop.h"
#include "tests/support/TestFolder.h"

using namespace controltest;
using vantrel::IBPresetMenuOv;

namespace
{
// The whole bar, its menu part and its name area, in editor points. The buttons sit right of the
// menu rect: previous at 426..450, next at 450..474.
const ig::IRECT kBounds{248.f, 7.f, 474.f, 33.f};
const ig::IRECT kMenuRect{248.f, 7.f, 426.f, 33.f};
const ig::IRECT kNameRect{252.f, 7.f, 408.f, 33.f};
// Centres of the two 24-point buttons: (426 + 450) / 2 = 438 and (450 + 474) / 2 = 462, with y =
// (7 + 31) / 2 = 19.
constexpr float kPrevX = 438.f;
constexpr float kNextX = 462.f;
constexpr float kButtonY = 19.f;

// Grey 159, 160, 161 at full alpha. The hover test expects the brightest name pixel to be at most
// this colour normally, and white under the mouse.
ig::IText NameText()
{
  ig::IText text;
  text.mFont = "Verdana Bold";
  text.mSize = 14.f;
  text.mColor = {255, 159, 160, 161};
  text.mAlign = ig::EAlign::kCenter;
  text.mVAlign = ig::EVAlign::kMiddle;
  return text;
}

// The editor's preset bar on the plug-in, with a scripted file dialog.
struct BarRig : PlugRig
{
  // The folder only sets where file dialogs open. The plug-in's data folder is cleared before the
  // bar is built, so the menu lists no user presets.
  explicit BarRig(const std::string& folder = "")
  {
    mPlugin.mDataFolder.clear();  // no user presets unless a test points the folder somewhere
    AttachBar(folder);
  }

  // The editor closes and a new one opens: a new context with a new bar.
  void ReopenEditor()
  {
    const std::string folder = mBar->GetDialogFolder();
    // Detached before the old context is destroyed, so the plug-in never points at it.
    mPlugin.SetUI(nullptr);
    mUI = std::make_unique<ig::IGraphics>(mPlugin, kEditorW, kEditorH);  // deletes the old bar
    mPlugin.SetUI(mUI.get());
    mUI->EnableMouseOver(true);
    mUI->LoadFont("Verdana Bold", "verdanab.ttf");
    AttachBar(folder);
  }

  // Besides attaching the bar, wires the plug-in's chosen-path query to it and replaces the file
  // dialog. Each dialog is logged with its action, folder and extension, and answered with
  // mNextDialogAnswer, where an empty answer acts as a cancel. Both lambdas capture this, so the
  // rig must stay where it is while the editor lives.
  void AttachBar(const std::string& folder)
  {
    mBar = new IBPresetMenuOv(&mPlugin, kBounds, kMenuRect, kNameRect, NameText(),
                              mUI->LoadBitmap("button_previous.png", 2), mUI->LoadBitmap("button_next.png", 2),
                              &mPlugin.mPresets, folder.c_str());
    mUI->AttachControl(mBar, vantrel::kCtrlTagPresetMenu);
    mPlugin.mEditorQueries.mChosenPresetPath = [this] { return mBar->GetChosenPath(); };
    mUI->SetFileDialogFunc([this](ig::EFileAction action, const std::string& folder, const std::string&,
                                  const std::string& ext) {
      mDialogs.push_back({action, folder, ext});
      return mNextDialogAnswer;
    });
  }

  ig::IPopupMenu& OpenMenu()
  {
    // (300, 20) lies inside both kMenuRect and kNameRect, left of the buttons.
    Click(300.f, 20.f);
    ig::IPopupMenuControl* popup = mUI->GetPopupMenuControl();
    EXPECT_TRUE(popup && popup->IsOpen());
    return *popup->GetMenu();
  }
  void Choose(ig::IPopupMenu& menu, int idx) { ASSERT_TRUE(mUI->GetPopupMenuControl()->ChooseItem(menu, idx)); }
  void Prev() { Click(kPrevX, kButtonY); }
  void Next() { Click(kNextX, kButtonY); }
  // Mode, target and ceiling, the parameters presets carry.
  std::vector<double> Carried() const
  {
    // Measure mode, target level, ceiling, in that order. Tests compare the whole vector against
    // expected values.
    return {Plain(vantrel::kMeasureMode), Plain(vantrel::kTargetLevel), Plain(vantrel::kCeiling)};
  }

  struct Dialog
  {
    ig::EFileAction mAction;
    std::string mFolder;
    std::string mExt;
  };
  IBPresetMenuOv* mBar = nullptr;
  std::vector<Dialog> mDialogs;
  // Answer for the next dialog; empty means cancelled.
  std::string mNextDialogAnswer;
};

// Returns a reference to one static string that every call overwrites, so each result must be used
// before the next call. at() throws for an index past the factory list.
const std::string& FactoryName(const BarRig& rig, int idx)
{
  static std::string name;
  name = rig.mPlugin.mPresets.mFactoryPresets.at(static_cast<size_t>(idx))->mName;
  return name;
}
} // namespace

// The mark " ... " is five characters. When n >= 7 and the text has at least n characters, the
// result has exactly n, with the larger half in front: n = 20 leaves 15, so 8 before the mark and
// 7 after. A text shorter than n, or any n of 6 or less, comes back whole.
TEST(EllipsizeMiddle, KeepsTheStartAndTheEndAroundTheMark)
{
  struct Case
  {
    const char* mText;
    int mN;
    const char* mExpected;
  };
  const Case kCases[] = {
    {"ABCDEFGHIJKLMNOPQRST", 20, "ABCDEFGH ... NOPQRST"},              // exactly n is shortened
    {"ABCDEFGHIJKLMNOPQRS", 20, "ABCDEFGHIJKLMNOPQRS"},                // shorter: whole
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 20, "ABCDEFGH ... XYZ0123"},    // 8 + mark + 7
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 7, "A ... Z"},                      // h = 3: 1 + mark + 1
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 6, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},   // n <= 6: unchanged
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"", 20, ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << '"' << c.mText << "\", " << c.mN);
    const std::string result = vantrel::EllipsizeMiddle(c.mText, c.mN);
    EXPECT_EQ(result, c.mExpected);
    // The length is checked only in the cases where the text gets shortened.
    if (c.mN >= 7 && std::string(c.mText).size() >= static_cast<size_t>(c.mN))
    {
      EXPECT_EQ(result.size(), static_cast<size_t>(c.mN));
    }
  }
}

// The button rects come from kBounds: 24-point squares at its right end, from 7 to 31 rather than
// the bar's 33. The bar starts at factory preset 0 with no chosen path.
TEST(PresetBar, TakesTheLayoutsPlaces)
{
  BarRig rig;
  EXPECT_EQ(rig.mBar->GetRECT(), kBounds);
  EXPECT_EQ(rig.mBar->GetMenuRect(), kMenuRect);
  EXPECT_EQ(rig.mBar->GetNameRect(), kNameRect);
  EXPECT_EQ(rig.mBar->GetPrevRect(), (ig::IRECT{426.f, 7.f, 450.f, 31.f}));
  EXPECT_EQ(rig.mBar->GetNextRect(), (ig::IRECT{450.f, 7.f, 474.f, 31.f}));
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), 0);
  EXPECT_TRUE(rig.mBar->GetChosenPath().empty());
}

// Previous at index 0 and next at the last index leave the parameters, the index and the host log
// untouched. Every press in between applies a factory preset and runs the parameter handler.
TEST(PresetBar, PreviousAndNextStepThroughTheFactoryPresetsAndStopAtBothEnds)
{
  BarRig rig;
  const int n = static_cast<int>(rig.mPlugin.mPresets.mFactoryPresets.size());
  ASSERT_GT(n, 3);
  ASSERT_EQ(FactoryName(rig, 0), "Init");

  // Set without telling anyone, so any preset applied would show as a change from -30.
  rig.mPlugin.GetParam(vantrel::kTargetLevel)->Set(-30.0);
  rig.Prev();
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), 0);
  EXPECT_EQ(rig.Plain(vantrel::kTargetLevel), -30.0) << "previous at the first preset applies nothing";

  rig.Next();
  rig.Next();
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), 2);
  // Two presses from 0 reach factory preset 2, and the name the plug-in reports for preset slot 0
  // becomes that preset's name.
  EXPECT_STREQ(rig.mPlugin.GetPresetName(0), "EBU IL -20LUFS -1TP");
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureEBUIL, -20.0, -1.0}));
  EXPECT_EQ(rig.mPlugin.mTargetLevel.load(), -20.0) << "the restore ran the parameter handler";
  // The loading flag is false again once the restore has finished.
  EXPECT_FALSE(rig.mPlugin.mPresets.mLoadingPreset.load());

  // Steps on from index 2 to n - 1.
  for (int i = 2; i < n - 1; ++i)
    rig.Next();
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), n - 1);
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureDialog, -27.0, -2.0})) << FactoryName(rig, n - 1);
  rig.mPlugin.GetParam(vantrel::kTargetLevel)->Set(-30.0);
  rig.mHost.ClearLogs();
  // Press only, so the pressed frame can be checked before the release.
  rig.mUI->OnMouseDown(kNextX, kButtonY, kLeft);
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), n - 1);
  EXPECT_EQ(rig.Plain(vantrel::kTargetLevel), -30.0) << "next at the last preset applies nothing";
  EXPECT_TRUE(rig.mBar->GetNextPressed()) << "only the pressed frame shows";
  rig.mUI->OnMouseUp(kNextX, kButtonY, kLeft);
  EXPECT_FALSE(rig.mBar->GetNextPressed());
  // An empty parameter log shows that the press at the end sent nothing at all.
  EXPECT_TRUE(rig.mHost.ParamLog().empty());
}

// A factory preset changes only the three carried parameters. Reset to default puts every
// parameter back, including these four.
TEST(PresetBar, StoredPresetsChangeOnlyTheCarriedParametersAndResetRestoresEverything)
{
  BarRig rig;
  struct Other
  {
    int mParamIdx;
    double mValue;
    double mDefault;
  };
  // Parameters that presets do not carry, each set away from its default.
  const Other kOthers[] = {
    {vantrel::kSync, 0.0, 1.0},
    {vantrel::kMono, 1.0, 0.0},
    {vantrel::kMatchGain, 7.5, 0.0},
    {vantrel::kLimiter, 0.0, 1.0},
  };
  for (const Other& o : kOthers)
    rig.mPlugin.GetParam(o.mParamIdx)->Set(o.mValue);

  ig::IPopupMenu& menu = rig.OpenMenu();
  // The factory submenu is read from the bar after OpenMenu has built it.
  ig::IPopupMenu* factory = rig.mBar->GetFactoryMenu();
  ASSERT_NE(factory, nullptr);
  const int last = factory->NItems() - 1;
  EXPECT_STREQ(factory->GetItemText(last), "Netflix 2019");
  rig.mHost.ClearLogs();
  rig.Choose(*factory, last);
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), last);
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureDialog, -27.0, -2.0}));
  for (const Other& o : kOthers)
    EXPECT_EQ(rig.Plain(o.mParamIdx), o.mValue) << rig.mPlugin.GetParam(o.mParamIdx)->GetName();
  // Any kAllChanged event in the log counts as the host having been told.
  bool allChanged = false;
  for (const auto& e : rig.mHost.ParamLog())
    allChanged = allChanged || e.mKind == vantrel::host::Harness::ParamEvent::kAllChanged;
  EXPECT_TRUE(allChanged) << "the host was informed";
  (void)menu;

  ig::IPopupMenu& again = rig.OpenMenu();
  rig.Choose(again, rig.mBar->mItemReset);
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureEBUIL, -23.0, -1.0}));
  for (const Other& o : kOthers)
    EXPECT_EQ(rig.Plain(o.mParamIdx), o.mDefault) << rig.mPlugin.GetParam(o.mParamIdx)->GetName();
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), 0) << "\"Init\" is on display: the buttons step on from there";
}

// The buttons step from the preset on display, also when the editor or the session was closed
// since the bar applied it. From a preset that is no factory preset (a preset file) they go on
// from the factory preset the bar applied last.
TEST(PresetBar, PreviousAndNextStepFromThePresetOnDisplay)
{
  const std::filesystem::path dir = FreshTestFolder("preset-bar-position");
  const std::string file = (dir / "Mine.qxs").string();
  struct Case
  {
    const char* what;
    // Runs between the preset shown ("EBU IL -20LUFS -1TP", factory preset 2) and the next
    // press; returns the rig the user goes on with.
    std::function<BarRig*(BarRig&, std::unique_ptr<BarRig>&)> between;
    int next;  // the factory preset "next" then applies
  };
  // Each case starts at factory preset 2. Next gives 3 when the bar still knows preset 2 after the
  // step in between, and 1 after Reset to default, which puts "Init" (index 0) on display.
  const Case kCases[] = {
    {"the same editor", [](BarRig& rig, std::unique_ptr<BarRig>&) { return &rig; }, 3},
    {"a reopened editor",
     [](BarRig& rig, std::unique_ptr<BarRig>&) {
       rig.ReopenEditor();
       return &rig;
     },
     3},
    {"a reopened session",
     [](BarRig& rig, std::unique_ptr<BarRig>& reopened) {
       // The session is saved from the first rig and restored into a fresh one with its own
       // plug-in, so only the saved state can carry the bar's position.
       iplug::IByteChunk state;
       EXPECT_TRUE(rig.mHost.SaveState(state));
       reopened = std::make_unique<BarRig>();
       reopened->mHost.RestoreState(state);
       return reopened.get();
     },
     3},
    {"a loaded preset file",
     [&file](BarRig& rig, std::unique_ptr<BarRig>&) {
       // Saves the current settings, those of factory preset 2, to a file and loads it through the
       // bar. As next then gives 3, the file leaves the last factory index as it was.
       rig.mPlugin.SavePresetXML(rig.mPlugin, file.c_str(), "Mine");
       rig.mNextDialogAnswer = file;
       ig::IPopupMenu& menu = rig.OpenMenu();  // builds the menu, which numbers its items
       rig.Choose(menu, rig.mBar->mItemLoad);
       return &rig;
     },
     3},
    {"Reset to default",
     [](BarRig& rig, std::unique_ptr<BarRig>&) {
       ig::IPopupMenu& menu = rig.OpenMenu();
       rig.Choose(menu, rig.mBar->mItemReset);
       return &rig;
     },
     1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    BarRig first;
    first.Next();
    first.Next();
    ASSERT_STREQ(first.mPlugin.GetPresetName(0), "EBU IL -20LUFS -1TP");
    std::unique_ptr<BarRig> reopened;
    // reopened owns the second rig in the session case and stays empty otherwise. It lives until
    // the end of the loop body.
    BarRig& rig = *c.between(first, reopened);
    rig.Next();
    EXPECT_STREQ(rig.mPlugin.GetPresetName(0), FactoryName(rig, c.next).c_str());
    EXPECT_EQ(rig.mBar->GetFactoryIdx(), c.next);
    rig.Prev();
    EXPECT_STREQ(rig.mPlugin.GetPresetName(0), FactoryName(rig, c.next - 1).c_str());
  }
  std::filesystem::remove_all(dir);
}

// With no user presets the menu has nine items and no user submenu. The recorded item numbers
// match their places, and the factory submenu lists every factory preset, starting with "Init".
TEST(PresetBar, MenuWithoutUserPresetsEndsWithTheFactorySubmenu)
{
  BarRig rig;
  ig::IPopupMenu& menu = rig.OpenMenu();
  const char* kItems[] = {">> Preset menu <<", "", "Load preset ...", "Reset to default", "", "Save preset ...",
                          "Save as default", "", "Factory"};
  ASSERT_EQ(menu.NItems(), 9);
  for (int i = 0; i < 9; ++i)
  {
    EXPECT_STREQ(menu.GetItemText(i), kItems[i]);
    EXPECT_EQ(menu.GetItem(i)->GetIsSeparator(), kItems[i][0] == '\0');
  }
  EXPECT_EQ(rig.mBar->mItemLoad, 2);
  EXPECT_EQ(rig.mBar->mItemReset, 3);
  EXPECT_EQ(rig.mBar->mItemSave, 5);
  EXPECT_EQ(rig.mBar->mItemSaveAsDefault, 6);
  EXPECT_EQ(rig.mBar->GetUserMenu(), nullptr);
  const ig::IPopupMenu* factory = menu.GetItem(8)->GetSubmenu();
  ASSERT_EQ(factory, rig.mBar->GetFactoryMenu());
  ASSERT_EQ(factory->NItems(), static_cast<int>(rig.mPlugin.mPresets.mFactoryPresets.size()));
  EXPECT_STREQ(factory->GetItemText(0), "Init");
}

// The dialog opens in the bar's folder with extension qxs. Its empty answer loads nothing: the
// chosen path stays empty and the target level stays at -30.
TEST(PresetBar, CancelledLoadSendsTheCommandWithAnEmptyPathAndLoadsNothing)
{
  BarRig rig("/some/folder");
  rig.mPlugin.GetParam(vantrel::kTargetLevel)->Set(-30.0);
  rig.mNextDialogAnswer = "";
  {
    ig::IPopupMenu& m = rig.OpenMenu();
    rig.Choose(m, rig.mBar->mItemLoad);
  }
  ASSERT_EQ(rig.mDialogs.size(), 1u);
  EXPECT_EQ(rig.mDialogs[0].mAction, ig::EFileAction::Open);
  EXPECT_EQ(rig.mDialogs[0].mFolder, "/some/folder");
  EXPECT_EQ(rig.mDialogs[0].mExt, "qxs");
  EXPECT_TRUE(rig.mBar->GetChosenPath().empty());
  EXPECT_EQ(rig.Plain(vantrel::kTargetLevel), -30.0);
}

// Saves the carried values to a file, resets, and loads the file back through the dialog. Once the
// data folder points at the file's folder, the file also appears among the user presets.
TEST(PresetBar, SavedPresetLoadsBackAndAppearsAsUserPreset)
{
  const std::filesystem::path dir = FreshTestFolder("preset-bar");
  const std::string path = (dir / "Loud Master.qxs").string();

  // The folder given to the bar only sets where dialogs open. The plug-in's data folder stays
  // cleared until further down.
  BarRig rig(dir.string());
  rig.mPlugin.GetParam(vantrel::kMeasureMode)->Set(vantrel::kMeasureRMSSLMax);
  rig.mPlugin.GetParam(vantrel::kTargetLevel)->Set(-9.5);
  rig.mPlugin.GetParam(vantrel::kCeiling)->Set(-0.5);
  rig.mNextDialogAnswer = path;
  {
    ig::IPopupMenu& m = rig.OpenMenu();
    rig.Choose(m, rig.mBar->mItemSave);
  }
  ASSERT_EQ(rig.mDialogs.size(), 1u);
  EXPECT_EQ(rig.mDialogs[0].mAction, ig::EFileAction::Save);
  EXPECT_EQ(rig.mBar->GetChosenPath(), path);
  ASSERT_TRUE(std::filesystem::exists(path)) << "command 19 saved at the chosen path";

  // Back to defaults, then load the file through the dialog.
  {
    ig::IPopupMenu& m = rig.OpenMenu();
    rig.Choose(m, rig.mBar->mItemReset);
  }
  ASSERT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureEBUIL, -23.0, -1.0}));
  {
    ig::IPopupMenu& m = rig.OpenMenu();
    rig.Choose(m, rig.mBar->mItemLoad);
  }
  EXPECT_EQ(rig.mDialogs.back().mFolder, dir.string()) << "the next dialog opens in the chosen file's folder";
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureRMSSLMax, -9.5, -0.5}));

  // The menu rescans the data folder: the saved file is a user preset. Choosing it applies it;
  // next then applies factory preset 1 and previous nothing.
  rig.mPlugin.mDataFolder = dir.string();
  {
    // The reset comes first, so factory index 0 is on display when the user preset is applied.
    ig::IPopupMenu& m = rig.OpenMenu();
    rig.Choose(m, rig.mBar->mItemReset);
  }
  ig::IPopupMenu& menu = rig.OpenMenu();
  // Two items more than the nine, the last of them the "User" submenu.
  ASSERT_EQ(menu.NItems(), 11);
  EXPECT_STREQ(menu.GetItemText(10), "User");
  ig::IPopupMenu* user = rig.mBar->GetUserMenu();
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(user->NItems(), 1);
  EXPECT_STREQ(user->GetItemText(0), "Loud Master");
  rig.Choose(*user, 0);
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureRMSSLMax, -9.5, -0.5}));
  // A user preset leaves the factory index at 0, so previous stays put and next applies factory
  // preset 1.
  EXPECT_EQ(rig.mBar->GetFactoryIdx(), 0);
  rig.Prev();
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureRMSSLMax, -9.5, -0.5})) << "previous applies nothing";
  rig.Next();
  EXPECT_STREQ(rig.mPlugin.GetPresetName(0), FactoryName(rig, 1).c_str());
  EXPECT_EQ(rig.Carried(), (std::vector<double>{vantrel::kMeasureEBUIL, -23.0, -1.0}));
  std::filesystem::remove_all(dir);
}

// Name pixels are scanned for the brightest colour by channel sum. The grey text peaks between red
// 120 and 159, hovering draws it pure white, and moving away brings back exactly the same colour.
// The tooltip is "Preset menu: " followed by the name.
TEST(PresetBar, NameTurnsWhiteUnderTheMouseAndTheTooltipNamesThePreset)
{
  BarRig rig;
  rig.Next();
  rig.Next();  // "EBU IL -20LUFS -1TP", 19 characters
  auto brightest = [&rig] {
    rig.mUI->DrawAll();
    ig::IColor best{0, 0, 0, 0};
    for (int py = static_cast<int>(kNameRect.T); py < static_cast<int>(kNameRect.B); ++py)
      for (int px = static_cast<int>(kNameRect.L); px < static_cast<int>(kNameRect.R); ++px)
      {
        ig::IColor c;
        if (rig.mUI->GetPixel(px, py, c) && c.R + c.G + c.B > best.R + best.G + best.B)
          best = c;
      }
    return best;
  };
  const ig::IColor normal = brightest();
  EXPECT_GT(normal.R, 120);
  EXPECT_LE(normal.R, 159);
  EXPECT_LE(normal.B, 161);
  EXPECT_STREQ(rig.mBar->GetTooltip(), "Preset menu: EBU IL -20LUFS -1TP");

  rig.mUI->OnMouseOver(300.f, 20.f, {});
  EXPECT_TRUE(rig.mBar->GetHovered());
  const ig::IColor hovered = brightest();
  EXPECT_EQ(hovered.R, 255);
  EXPECT_EQ(hovered.G, 255);
  EXPECT_EQ(hovered.B, 255);

  rig.mUI->OnMouseOver(100.f, 300.f, {});
  EXPECT_FALSE(rig.mBar->GetHovered());
  EXPECT_EQ(brightest(), normal);
}

// A bar on FakePlugin through a PresetBarLink that names only the plug-in, so it has no factory or
// user presets and an empty dialog folder. Every press on the menu sends the rescan command first.
// Choices add their own command, while the title item and a dismissal add none.
TEST(PresetBar, MenuCommandsGoToTheHandlerAndADismissedMenuChangesNothing)
{
  FakeRig rig;
  vantrel::PresetBarLink link;
  link.mPlugin = &rig.mPlugin;
  auto* bar = new IBPresetMenuOv(link, kBounds, kMenuRect, kNameRect, NameText(), rig.mUI->LoadBitmap("button_previous.png", 2),
                                 rig.mUI->LoadBitmap("button_next.png", 2), "");
  rig.Attach(bar, vantrel::kCtrlTagPresetMenu);

  rig.Click(300.f, 20.f);
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdRescanUserPresets})) << "sent before the menu is built";
  ig::IPopupMenuControl* popup = rig.mUI->GetPopupMenuControl();
  ASSERT_TRUE(popup->IsOpen());
  EXPECT_EQ(popup->GetMenu()->NItems(), 7) << "no factory or user presets: no submenus";
  popup->Dismiss();
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdRescanUserPresets}));

  // Calls are cleared between rounds, so each expected list starts with that press's rescan.
  rig.mPlugin.mCalls.clear();
  rig.Click(300.f, 20.f);
  ASSERT_TRUE(popup->ChooseItem(*popup->GetMenu(), bar->mItemSaveAsDefault));
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdRescanUserPresets, vantrel::kCmdSaveAsDefault}));

  rig.mPlugin.mCalls.clear();
  rig.Click(300.f, 20.f);
  ASSERT_TRUE(popup->ChooseItem(*popup->GetMenu(), 0));  // the title item
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdRescanUserPresets}));
}

// Compares the previous button's pixels with a separate context that draws only frame 1 or 2 of
// the bitmap. A press at the first preset changes the frame but not the preset.
TEST(PresetBar, ButtonsShowTheirPressedFrameWhileHeld)
{
  BarRig rig;
  const ig::IRECT prev{426.f, 7.f, 450.f, 31.f};
  // The reference context gets a delegate of its own and shares nothing with the rig.
  iplug::IEditorDelegate referenceDelegate;
  auto showsFrame = [&](int frame) {
    ig::IGraphics reference(referenceDelegate, kEditorW, kEditorH);
    reference.AttachControl(new FrameReference(prev, reference.LoadBitmap("button_previous.png", 2), frame));
    return SameImage(*rig.mUI, reference, prev);
  };
  EXPECT_TRUE(showsFrame(1));
  rig.mUI->OnMouseDown(kPrevX, kButtonY, kLeft);
  EXPECT_TRUE(showsFrame(2)) << "pressed at the first preset: only the frame changes";
  EXPECT_FALSE(showsFrame(1));
  rig.mUI->OnMouseUp(kPrevX, kButtonY, kLeft);
  EXPECT_TRUE(showsFrame(1));
}

TEST(PresetBar, LoadAndSaveRunTheSameCommandsThroughADialogProgramOrTheEditorsChooser)
{
  enum class EWay
  {
    Program,       // a stand-in zenity answers the path
    ProgramCancel, // a stand-in zenity is cancelled
    InEditor,      // no dialog program: the editor's chooser
  };
  // Each way runs a save and then a load with the same checks. The desktop set up on bin decides
  // which dialog runs: a zenity script that prints the path, one that exits 1 as a cancel, or no
  // script, in which case the editor's own chooser opens.
  for (const EWay way : {EWay::Program, EWay::ProgramCancel, EWay::InEditor})
  {
    SCOPED_TRACE(static_cast<int>(way));
    vantrel::test::TempDir bin;
    vantrel::test::TempDir data;
    const std::string path = data / "Mine.qxs";
    vantrel::test::StandInDesktop desktop(bin.Path());
    if (way == EWay::Program)
      vantrel::test::WriteStandIn(bin, "zenity", "echo '" + path + "'");
    else if (way == EWay::ProgramCancel)
      vantrel::test::WriteStandIn(bin, "zenity", "exit 1");

    BarRig rig(data.Path());
    rig.mUI->SetFileDialogFunc(nullptr);  // the platform's own dialogs
    // Runs the idle tick until the dialog has closed (a program) or types into the editor's
    // chooser and accepts it.
    auto answer = [&](const char* typed) {
      // For the in-editor chooser, types the name one key per character and then presses Return.
      // In every way it then pumps events every 5 ms until no dialog is open, for at most five
      // seconds.
      ig::IModalDialogControl* box = rig.mUI->GetModalDialogControl();
      if (way == EWay::InEditor)
      {
        ASSERT_TRUE(box && box->IsOpen());
        for (const char* c = typed; *c; ++c)
          rig.mUI->OnKeyDown(0.f, 0.f, ig::IKeyPress{std::string(1, *c), 0, false, false, false});
        rig.mUI->OnKeyDown(0.f, 0.f, ig::IKeyPress{"", ig::kVK_RETURN, false, false, false});
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (rig.mUI->DialogIsOpen() && std::chrono::steady_clock::now() < deadline)
      {
        rig.mUI->ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_FALSE(rig.mUI->DialogIsOpen());
    };

    // The carried values are moved away from their defaults so that the load shows after the
    // reset.
    rig.mPlugin.GetParam(vantrel::kMeasureMode)->Set(vantrel::kMeasureRMSSLMax);
    rig.mPlugin.GetParam(vantrel::kTargetLevel)->Set(-9.5);
    rig.mPlugin.GetParam(vantrel::kCeiling)->Set(-0.5);
    {
      ig::IPopupMenu& m = rig.OpenMenu();
      rig.Choose(m, rig.mBar->mItemSave);
    }
    answer("Mine");
    // Only the cancelling program leaves no path: nothing is saved, later nothing is loaded, and
    // the reset defaults remain.
    const bool chosen = way != EWay::ProgramCancel;
    EXPECT_EQ(rig.mBar->GetChosenPath(), chosen ? path : "");
    EXPECT_EQ(std::filesystem::exists(path), chosen) << "command 19 saves at the chosen path only";

    {
      ig::IPopupMenu& m = rig.OpenMenu();
      rig.Choose(m, rig.mBar->mItemReset);
    }
    {
      ig::IPopupMenu& m = rig.OpenMenu();
      rig.Choose(m, rig.mBar->mItemLoad);
    }
    if (way == EWay::InEditor)
    {
      ig::IModalDialogControl* box = rig.mUI->GetModalDialogControl();
      ASSERT_TRUE(box && box->IsOpen());
      // The chooser lists the preset files in the data folder. Down moves to the only file, and
      // the Return sent by answer("") opens it.
      EXPECT_EQ(box->GetFiles(), std::vector<std::string>{"Mine.qxs"});
      rig.mUI->OnKeyDown(0.f, 0.f, ig::IKeyPress{"", ig::kVK_DOWN, false, false, false});
    }
    answer("");
    EXPECT_EQ(rig.Carried(), chosen ? (std::vector<double>{vantrel::kMeasureRMSSLMax, -9.5, -0.5})
                                    : (std::vector<double>{vantrel::kMeasureEBUIL, -23.0, -1.0}))
      << "command 18 loads the chosen file, nothing after a cancel";
  }
}

/*
 * Tests for the plug-in menu button. Each test attaches an IBInfoMenuOv to a rig from
 * ControlTestSupport.h, clicks the button's centre to pop the menu up, and picks entries through
 * the popup control's ChooseItem. Results are read from three places: the plug-in's parameter
 * values and recorded calls, the values the harness reports as sent to the host, and the addresses
 * DesktopRecorder catches in place of an opener. Every choice here goes through a freshly opened
 * menu, so OpenMenu checks that the popup is open and returns the menu it currently shows.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "editor/controls/IBInfoMenuOv.h"
#include "editor/controls/ParameterControls.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "platform/os/Desktop.h"
#include "tests/os/TempDir.h"
#include "tests/editor/controls/ControlTestSupport.h"

using namespace controltest;
using vantrel::IBInfoMenuOv;

namespace
{
// The button's bounds in editor points. OpenMenu clicks their centre (232.5, 19.5), and the first
// test checks that the control takes exactly these bounds.
const ig::IRECT kButton{221.f, 8.f, 244.f, 31.f};
// Every menu gets this changelog address, and the address test expects it verbatim as the last
// address launched.
constexpr const char* kChangelog = "https://www.example.com/products/vantrel#Changelog";

// Records the addresses handed to the desktop; online or not as told.
class DesktopRecorder
{
public:
  // Installs two hooks for the object's lifetime. The launcher records argv[1], or an empty string
  // when argv has only one element, and reports success. The online check answers with the
  // constructor's flag. The hooks it replaces are kept and put back by the destructor, so a test
  // leaves the desktop hooks as it found them.
  explicit DesktopRecorder(bool online)
  {
    mPrevious = vantrel::os::SetDesktopHooks(
      {[this](const std::vector<std::string>& argv) {
         mLaunched.push_back(argv.size() > 1 ? argv[1] : "");
         return true;
       },
       [online] { return online; }});
  }
  ~DesktopRecorder() { vantrel::os::SetDesktopHooks(mPrevious); }

  // Addresses in launch order. The address test compares the whole list.
  std::vector<std::string> mLaunched;

private:
  vantrel::os::DesktopHooks mPrevious;
};

// Builds the menu with a two-frame button bitmap, the given data folder and the changelog address,
// and no optional parameter items, commands or text items. It is attached under the plugin-menu
// tag. extraParams decides whether the fixed-scale submenu appears: the plug-in's own list gives
// 16 items, an empty list gives 14.
template <class RigT>
IBInfoMenuOv* AttachMenu(RigT& rig, const std::string& folder,
                         const std::vector<std::unique_ptr<iplug::IParam>>& extraParams)
{
  auto* menu = new IBInfoMenuOv(&rig.mPlugin, rig.mUI->LoadBitmap("pluginmenu.png", 2), folder, kChangelog, {}, {}, {},
                                extraParams, vantrel::kFirstExtraParamTag);
  rig.mUI->AttachControl(menu, vantrel::kCtrlTagPluginMenu);
  return menu;
}

// Presses the button and returns the menu on screen.
template <class RigT>
ig::IPopupMenu& OpenMenu(RigT& rig)
{
  // Press and release at the button centre, as a user click would arrive.
  rig.Click(kButton.MW(), kButton.MH());
  ig::IPopupMenuControl* popup = rig.mUI->GetPopupMenuControl();
  EXPECT_TRUE(popup && popup->IsOpen());
  return *popup->GetMenu();
}

// Linear search by exact text. It returns -1 when nothing matches, and the first match when
// several do, which is why separators (empty text) are never looked up this way.
int ItemIndex(const ig::IPopupMenu& menu, const char* text)
{
  for (int i = 0; i < menu.NItems(); ++i)
    if (std::string(menu.GetItemText(i)) == text)
      return i;
  return -1;
}

// Fails the test, naming the item, when the item is missing or ChooseItem rejects it. A failing
// ASSERT in a helper only returns from the helper, so the caller carries on.
template <class RigT>
void Choose(RigT& rig, ig::IPopupMenu& menu, const char* text)
{
  const int idx = ItemIndex(menu, text);
  ASSERT_GE(idx, 0) << text;
  ASSERT_TRUE(rig.mUI->GetPopupMenuControl()->ChooseItem(menu, idx)) << text;
}

// Gives the tests a named empty list. With it the menu holds only the 14 fixed items and no scale
// submenu.
std::vector<std::unique_ptr<iplug::IParam>> NoExtraParams()
{
  return {};
}
} // namespace

// With the plug-in's own extra parameters the menu has 16 entries: the 14 fixed ones, a separator,
// and the scale submenu at index 15. Separators are exactly the entries with empty text, and no
// entry is marked as a title, not even the first.
TEST(PluginMenu, PopsUpTheFixedItemsAndTheFixedScaleSubmenu)
{
  PlugRig rig;
  auto* button = AttachMenu(rig, "/data", rig.mPlugin.mExtraParams);
  EXPECT_EQ(button->GetRECT(), kButton);
  ig::IPopupMenu& menu = OpenMenu(rig);

  const char* kItems[] = {">> Plugin menu <<", "", "About ...", "", "Open manual ...", "Changelog ...",
                          "Check for update ...", "", "Open data folder ...", "", "Tooltips", "", "Reset GUI scale",
                          "Set min GUI scale", "", "Fixed GUI Scale"};
  ASSERT_EQ(menu.NItems(), 16);
  for (int i = 0; i < menu.NItems(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_STREQ(menu.GetItemText(i), kItems[i]);
    const bool separator = kItems[i][0] == '\0';
    EXPECT_EQ(menu.GetItem(i)->GetIsSeparator(), separator);
    EXPECT_FALSE(menu.GetItem(i)->GetIsTitle());
  }
  const ig::IPopupMenu* scales = menu.GetItem(15)->GetSubmenu();
  ASSERT_NE(scales, nullptr);
  // Eleven scales from 50% to 300% in steps of 25%.
  const char* kScales[] = {"50%", "75%", "100%", "125%", "150%", "175%", "200%", "225%", "250%", "275%", "300%"};
  ASSERT_EQ(scales->NItems(), 11);
  for (int i = 0; i < 11; ++i)
  {
    EXPECT_STREQ(scales->GetItemText(i), kScales[i]);
    EXPECT_FALSE(scales->IsItemChecked(i)) << "the submenu never shows a check mark";
  }
}

// Shows that one menu entry changes two things at once: the plug-in's tooltip parameter and the
// editor's own tooltip switch.
TEST(PluginMenu, TooltipsEntryTogglesTheParameterAndTheEditorsTooltips)
{
  PlugRig rig;
  // These hooks connect the plug-in's tooltip query and switch to this context. They are set
  // before the menu is attached.
  rig.mPlugin.mEditorQueries.mTooltipsEnabled = [&rig] { return rig.mUI->TooltipsEnabled(); };
  rig.mPlugin.mEditorQueries.mEnableTooltips = [&rig](bool on) { rig.mUI->EnableTooltips(on); };
  rig.mUI->EnableTooltips(true);
  AttachMenu(rig, "/data", rig.mPlugin.mExtraParams);
  // The parameter starts On (plain 1), matching the tooltips enabled just above, so the first
  // choice turns both off.
  ASSERT_EQ(rig.Plain(vantrel::kTooltips), 1.0);

  ig::IPopupMenu* menu = &OpenMenu(rig);
  EXPECT_TRUE(menu->IsItemChecked(ItemIndex(*menu, "Tooltips")));
  Choose(rig, *menu, "Tooltips");
  EXPECT_EQ(rig.Plain(vantrel::kTooltips), 0.0);
  // Exactly one host notification, normalised 0, for the off choice. For a two-value enumeration
  // the plain and normalised values coincide.
  EXPECT_EQ(HostValues(rig.mHost, vantrel::kTooltips), (std::vector<double>{0.0}));
  EXPECT_FALSE(rig.mUI->TooltipsEnabled());

  menu = &OpenMenu(rig);
  EXPECT_FALSE(menu->IsItemChecked(ItemIndex(*menu, "Tooltips")));
  Choose(rig, *menu, "Tooltips");
  EXPECT_EQ(rig.Plain(vantrel::kTooltips), 1.0);
  EXPECT_TRUE(rig.mUI->TooltipsEnabled());
}

// Commands appear among the recorded calls as indices at or past kNumFakeParams. None of them
// reaches the host as a parameter value.
TEST(PluginMenu, CommandEntriesSendTheirCommands)
{
  struct Case
  {
    const char* mItem;
    std::vector<int> mCommands;
  };
  // Each case runs on a fresh FakeRig, so the recorded calls start empty. The title entry is
  // expected to send no command.
  const Case kCases[] = {
    {"About ...", {vantrel::kCmdAbout}},
    {"Check for update ...", {vantrel::kCmdCheckForUpdate}},
    {"Reset GUI scale", {vantrel::kCmdResetGUIScale}},
    {"Set min GUI scale", {vantrel::kCmdSetMinGUIScale}},
    {">> Plugin menu <<", {}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.mItem);
    FakeRig rig;
    const auto extra = NoExtraParams();
    AttachMenu(rig, "/data", extra);
    ig::IPopupMenu& menu = OpenMenu(rig);
    EXPECT_EQ(menu.NItems(), 14) << "no extra parameters: the fixed items only";
    Choose(rig, menu, c.mItem);
    EXPECT_EQ(rig.mPlugin.Commands(), c.mCommands);
    EXPECT_TRUE(rig.mHost.ValuesSent().empty());
  }
}

// Dismiss closes the popup without a choice, so neither a parameter call nor a command may follow.
TEST(PluginMenu, DismissingTheMenuChangesNothing)
{
  FakeRig rig;
  const auto extra = NoExtraParams();
  AttachMenu(rig, "/data", extra);
  OpenMenu(rig);
  rig.mUI->GetPopupMenuControl()->Dismiss();
  EXPECT_TRUE(rig.mPlugin.mCalls.empty());
  EXPECT_FALSE(rig.mUI->GetPopupMenuControl()->IsOpen());
}

// Five open-and-dismiss rounds come first, so that a menu extended on every press would show the
// scale submenu more than once. Exactly one entry with that text is expected.
TEST(PluginMenu, FixedScaleChoiceSetsTheIndexAndSendsItsCommandAfterManyPresses)
{
  PlugRig rig;
  AttachMenu(rig, "/data", rig.mPlugin.mExtraParams);
  for (int i = 0; i < 5; ++i)
  {
    OpenMenu(rig);
    rig.mUI->GetPopupMenuControl()->Dismiss();
  }
  ig::IPopupMenu& menu = OpenMenu(rig);
  int submenus = 0;
  for (int i = 0; i < menu.NItems(); ++i)
    submenus += std::string(menu.GetItemText(i)) == "Fixed GUI Scale" ? 1 : 0;
  EXPECT_EQ(submenus, 1);

  ig::IPopupMenu* scales = menu.GetItem(ItemIndex(menu, "Fixed GUI Scale"))->GetSubmenu();
  ASSERT_NE(scales, nullptr);
  // Cleared here so the later check shows that the scale choice itself asked for the resize.
  rig.mPlugin.mResizePending = false;
  Choose(rig, *scales, "150%");
  // 150% is item 4 of the scale list (50, 75, 100, 125, 150), and the first extra parameter takes
  // that index as its value.
  EXPECT_EQ(rig.mPlugin.mExtraParams[0]->Value(), 4.0);
  EXPECT_DOUBLE_EQ(rig.mPlugin.mGUIScale.load(), 1.5) << "command 27 reached the handler";
  EXPECT_TRUE(rig.mPlugin.mResizePending.load());
}

TEST(PluginMenu, AddressesOfTheManualAndTheDataFolder)
{
  struct Case
  {
    const char* mFolder;
    const char* mManual;
    const char* mFolderAddress;
  };
  const Case kCases[] = {
    {"C:\\Users\\u\\AppData\\Local\\Vantrel3", "file:///C:\\Users\\u\\AppData\\Local\\Vantrel3\\Vantrel3 manual.pdf",
     "file:///C:\\Users\\u\\AppData\\Local\\Vantrel3"},
    {"/home/u/.local/share/Vantrel3", "file:///home/u/.local/share/Vantrel3/Vantrel3 manual.pdf",
     "file:///home/u/.local/share/Vantrel3"},
    {"", "", ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.mFolder);
    EXPECT_EQ(vantrel::ManualAddress(c.mFolder, "Vantrel3"), c.mManual);
    EXPECT_EQ(vantrel::FolderAddress(c.mFolder), c.mFolderAddress);

    // Online, so every address entry launches. The recorder is built before the rig and destroyed
    // after it, so it is installed for as long as the menu exists.
    DesktopRecorder desktop(true);
    FakeRig rig;
    const auto extra = NoExtraParams();
    AttachMenu(rig, c.mFolder, extra);
    Choose(rig, OpenMenu(rig), "Open manual ...");
    Choose(rig, OpenMenu(rig), "Open data folder ...");
    Choose(rig, OpenMenu(rig), "Changelog ...");
    std::vector<std::string> expected;
    // With an empty folder the manual and data-folder entries launch nothing, and only the
    // changelog address is recorded.
    if (*c.mFolder)
      expected = {c.mManual, c.mFolderAddress};
    expected.push_back(kChangelog);
    EXPECT_EQ(desktop.mLaunched, expected);
    // Opening addresses sends nothing to the plug-in, neither parameter changes nor commands.
    EXPECT_TRUE(rig.mPlugin.mCalls.empty());
  }
}

// Offline, every address entry is skipped silently: there is no launch, and the message-box hook
// counts no message.
TEST(PluginMenu, WithoutAConnectionNothingOpensAndNoMessageShows)
{
  DesktopRecorder desktop(false);
  FakeRig rig;
  int messageBoxes = 0;
  rig.mUI->SetMessageBoxFunc([&](const std::string&, const std::string&, ig::EMsgBoxType) {
    ++messageBoxes;
    return ig::kOK;
  });
  const auto extra = NoExtraParams();
  AttachMenu(rig, "/home/u/.local/share/Vantrel3", extra);
  for (const char* item : {"Open manual ...", "Changelog ...", "Open data folder ..."})
    Choose(rig, OpenMenu(rig), item);
  EXPECT_TRUE(desktop.mLaunched.empty());
  EXPECT_EQ(messageBoxes, 0);
}

// The real opener, as the desktop would run it: missing from PATH, or a stand-in that fails.
TEST(PluginMenu, AMissingOrFailingOpenerIsToldInAMessageBox)
{
  // A null launcher with an online check, so the menu runs the real opener found through PATH.
  // PATH then points at an empty temporary folder, so the opener is missing.
  const vantrel::os::DesktopHooks previous = vantrel::os::SetDesktopHooks({nullptr, [] { return true; }});
  vantrel::test::TempDir bin;
  vantrel::test::ScopedEnv path("PATH", bin.Path().c_str());
  FakeRig rig;
  std::vector<std::pair<std::string, std::string>> shown;
  // Message boxes are captured rather than shown, and each one answers OK.
  rig.mUI->SetMessageBoxFunc([&](const std::string& text, const std::string& caption, ig::EMsgBoxType) {
    shown.emplace_back(text, caption);
    return ig::kOK;
  });
  const auto extra = NoExtraParams();
  AttachMenu(rig, "/nonexistent/Vantrel3", extra);

  Choose(rig, OpenMenu(rig), "Open manual ...");
  ASSERT_EQ(shown.size(), 1u) << "a missing opener is told at once";
  EXPECT_NE(shown[0].first.find("Cannot open the manual"), std::string::npos) << shown[0].first;
  // The text names the package that provides the opener, and the caption is the plug-in's name.
  EXPECT_NE(shown[0].first.find("xdg-utils"), std::string::npos) << shown[0].first;
  EXPECT_EQ(shown[0].second, rig.mPlugin.GetPluginName());

  // An executable script that exits with status 1 now sits in the PATH folder as xdg-open, so the
  // opener starts but fails.
  vantrel::test::WriteTextFile(bin / "xdg-open", "#!/bin/sh\nexit 1\n");
  ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0700), 0);
  shown.clear();
  Choose(rig, OpenMenu(rig), "Open data folder ...");
  // The failure arrives later than the choice. The idle tick is pumped every 10 ms for at most 500
  // rounds, about five seconds, and the loop stops at the first message.
  for (int i = 0; i < 500 && shown.empty(); ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rig.mUI->OnIdleTick();  // the opener's end is learned on the idle tick
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].first.find("Cannot open the data folder: xdg-open could not open file:///nonexistent/Vantrel3"),
            std::string::npos)
    << shown[0].first;
  vantrel::os::SetDesktopHooks(previous);
}

// Mouse-over at the button centre sets the hover state, and a move far outside the button clears
// it.
TEST(PluginMenu, HoverShowsTheSecondFrame)
{
  FakeRig rig;
  const auto extra = NoExtraParams();
  auto* button = AttachMenu(rig, "/data", extra);
  rig.mUI->OnMouseOver(kButton.MW(), kButton.MH(), {});
  EXPECT_TRUE(button->GetHovered());
  rig.mUI->OnMouseOver(400.f, 400.f, {});
  EXPECT_FALSE(button->GetHovered());
}

// One parameter for a value submenu, plus one command with its text item, grow the menu from 14 to
// 18 items: a separator, the parameter's name as a submenu, another separator, then the text item.
TEST(PluginMenu, OptionalParameterSubmenusAndTextItems)
{
  FakeRig rig;
  const auto extra = NoExtraParams();
  // A hidden control bound to the same parameter, to check that a menu choice reaches the other
  // controls.
  auto* hidden = rig.Attach(new vantrel::IVParameterControlHiddenOv(FakePlugin::kThreeState));
  constexpr int kExtraCmd = 40;
  rig.Attach(new IBInfoMenuOv(&rig.mPlugin, rig.mUI->LoadBitmap("pluginmenu.png", 2), "/data", kChangelog,
                              {FakePlugin::kThreeState}, {kExtraCmd}, {"Extra ..."}, extra, vantrel::kFirstExtraParamTag));
  // Plain 1 is value "B", so the submenu checks item 1.
  rig.SetParam(FakePlugin::kThreeState, 1.0);
  ig::IPopupMenu& menu = OpenMenu(rig);
  ASSERT_EQ(menu.NItems(), 18);
  EXPECT_TRUE(menu.GetItem(14)->GetIsSeparator());
  EXPECT_STREQ(menu.GetItemText(15), "Three");
  EXPECT_TRUE(menu.GetItem(16)->GetIsSeparator());
  EXPECT_STREQ(menu.GetItemText(17), "Extra ...");
  ig::IPopupMenu* values = menu.GetItem(15)->GetSubmenu();
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->NItems(), 3);
  EXPECT_STREQ(values->GetItemText(2), "C");
  EXPECT_TRUE(values->IsItemChecked(1));
  EXPECT_FALSE(values->IsItemChecked(0));

  // Host logs are cleared so that only the notification from the menu choice is counted.
  rig.mHost.ClearLogs();
  ASSERT_TRUE(rig.mUI->GetPopupMenuControl()->ChooseItem(*values, 2));
  // Item 2 gives plain 2, which for three values normalises to (2 - 0) / (2 - 0) = 1. Both the
  // hidden control and the host see 1.
  EXPECT_EQ(rig.Plain(FakePlugin::kThreeState), 2.0);
  EXPECT_EQ(hidden->GetValue(), 1.0) << "the controls bound to the parameter follow";
  EXPECT_EQ(HostValues(rig.mHost, FakePlugin::kThreeState), (std::vector<double>{1.0}));
  ASSERT_EQ(rig.mPlugin.mCalls.size(), 1u);
  EXPECT_EQ(rig.mPlugin.mCalls[0].mParamIdx, FakePlugin::kThreeState);
  EXPECT_EQ(rig.mPlugin.mCalls[0].mSource, iplug::kSourceUI);

  rig.mPlugin.mCalls.clear();
  ig::IPopupMenu& again = OpenMenu(rig);
  // The same value again, through item 2 of the reopened menu's submenu.
  ASSERT_TRUE(rig.mUI->GetPopupMenuControl()->ChooseItem(*again.GetItem(15)->GetSubmenu(), 2));
  EXPECT_TRUE(rig.mPlugin.mCalls.empty()) << "choosing the value it holds sends nothing";
  Choose(rig, OpenMenu(rig), "Extra ...");
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{kExtraCmd}));
}

// Preset files through the editor a host opens, on a real plug-in instance drawn offscreen: the
// preset bar's dialogs, the handler's load and save, what the host and the editor are told of a
// refused load, and the message box that says why a file was refused or could not be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "editor/controls/IBPresetMenuOv.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/igraphics/StandInDesktop.h"
#include "tests/os/TempDir.h"

using edtest::OpenedEditor;
using edtest::PluginOf;
using vantrel::host::Format;
using vantrel::host::Harness;
using vantrel::test::ScopedEnv;
using vantrel::test::TempDir;
namespace ig = iplug::igraphics;
namespace fs = std::filesystem;

namespace
{
// What a user had set before loading: Dialog, -25.2 LUFS, 0.0 dBTP.
constexpr int kModeDialog = vantrel::kMeasureDialog;
constexpr double kUserTarget = -25.2;
constexpr double kUserCeiling = 0.0;
// The defaults of the three parameters presets carry.
constexpr int kDefaultMode = vantrel::kMeasureEBUIL;
constexpr double kDefaultTarget = -23.0;
constexpr double kDefaultCeiling = -1.0;
const int kCarried[] = {vantrel::kMeasureMode, vantrel::kTargetLevel, vantrel::kCeiling};

// An open editor whose file dialog and message box are answered by the test.
struct PresetEditor
{
  explicit PresetEditor(Harness& harness)
    : h(harness)
    , plugin(PluginOf(harness))
    , editor(plugin)
  {
    editor.G().SetMessageBoxFunc([this](const std::string& text, const std::string& caption, ig::EMsgBoxType) {
      messages.push_back(text);
      captions.push_back(caption);
      return ig::kOK;
    });
    UseDialogAnswer("");
  }

  // The file dialog answers path at once (as a dialog provider does).
  void UseDialogAnswer(const std::string& path)
  {
    editor.G().SetFileDialogFunc(
      [path](ig::EFileAction, const std::string&, const std::string&, const std::string&) { return path; });
  }
  vantrel::IBPresetMenuOv& Bar()
  {
    return dynamic_cast<vantrel::IBPresetMenuOv&>(*editor.G().GetControlWithTag(vantrel::kCtrlTagPresetMenu));
  }
  // Opens the preset menu with a click on the bar and chooses the item (its index is known
  // once the menu is built).
  void Choose(int vantrel::IBPresetMenuOv::*item)
  {
    Bar().OnMouseDown(300.f, 20.f, ig::IMouseMod{.L = true});
    ig::IPopupMenuControl* popup = editor.G().GetPopupMenuControl();
    ASSERT_TRUE(popup && popup->IsOpen());
    ASSERT_TRUE(popup->ChooseItem(*popup->GetMenu(), Bar().*item));
  }
  // As the user sets a parameter in the editor: the host is told and the handler runs.
  void SetFromEditor(int idx, double plain)
  {
    const iplug::IParam* param = plugin.GetParam(idx);
    plugin.SendParameterValueFromUI(idx, param->ToNormalized(plain));
    plugin.SendParameterValueFromDelegate(idx, plain, false);
  }
  // The normalised values of the editor's controls bound to parameter idx.
  std::vector<double> ControlValues(int idx)
  {
    std::vector<double> values;
    for (int i = 0; i < editor.G().NControls(); ++i)
      if (ig::IControl* c = editor.G().GetControl(i); c && c->GetParamIdx() == idx)
        values.push_back(c->GetValue());
    return values;
  }
  std::vector<double> Carried() const
  {
    return {plugin.GetParam(vantrel::kMeasureMode)->Value(), plugin.GetParam(vantrel::kTargetLevel)->Value(),
            plugin.GetParam(vantrel::kCeiling)->Value()};
  }

  Harness& h;
  vantrel::Vantrel3& plugin;
  OpenedEditor editor;
  std::vector<std::string> messages;
  std::vector<std::string> captions;
};

// Runs the editor's idle work until pred holds or five seconds pass.
template <class Pred>
bool IdleUntil(PresetEditor& e, Pred pred)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred() && std::chrono::steady_clock::now() < deadline)
  {
    e.editor.G().OnIdleTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

std::string SavedPresetText(vantrel::Vantrel3& plugin, const char* name)
{
  return plugin.PresetXMLText(plugin, name);
}
} // namespace

TEST(EditorPresetFiles, ADialogAnswerWithLineEndsLoadsAndSavesThatVeryFile)
{
  // Names a user may give: a line end inside, one at the end, and a carriage return.
  const char* const kNames[] = {"two\nlines.qxs", "line end at the end.qxs\n", "cr\r.qxs"};
  for (const char* name : kNames)
  {
    SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(std::string(name)));
    TempDir bin;
    TempDir data;
    const std::string path = data / name;
    // The stand-in prints the chosen path and a line end, as zenity does.
    vantrel::test::WriteStandIn(bin, "zenity", "printf '%s\\n' '" + path + "'");
    Harness h(Format::kVST3);
    PresetEditor e(h);
    e.editor.G().SetFileDialogFunc(nullptr);  // the platform's own dialogs
    vantrel::test::StandInDesktop desktop(bin.Path());

    e.SetFromEditor(vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
    e.SetFromEditor(vantrel::kTargetLevel, -14.0);
    e.SetFromEditor(vantrel::kCeiling, -2.0);
    e.Choose(&vantrel::IBPresetMenuOv::mItemSave);
    ASSERT_TRUE(IdleUntil(e, [&] { return !e.editor.G().DialogIsOpen(); }));
    EXPECT_EQ(e.Bar().GetChosenPath(), path);
    EXPECT_TRUE(fs::is_regular_file(path)) << "saved under the whole name";

    e.SetFromEditor(vantrel::kMeasureMode, kModeDialog);
    e.SetFromEditor(vantrel::kTargetLevel, kUserTarget);
    e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);
    ASSERT_TRUE(IdleUntil(e, [&] { return !e.editor.G().DialogIsOpen(); }));
    EXPECT_EQ(e.Carried(), (std::vector<double>{vantrel::kMeasureRMSIL, -14.0, -2.0}));
    EXPECT_TRUE(e.messages.empty()) << e.messages.front();
  }
}

TEST(EditorPresetFiles, ARefusedLoadTellsTheHostAndTheEditorWhatNowRuns)
{
  for (Format format : {Format::kVST3, Format::kVST2})
  {
    SCOPED_TRACE(vantrel::host::FormatName(format));
    TempDir data;
    Harness h(format);
    PresetEditor e(h);
    vantrel::Vantrel3& p = e.plugin;
    e.SetFromEditor(vantrel::kMeasureMode, kModeDialog);
    e.SetFromEditor(vantrel::kTargetLevel, kUserTarget);
    e.SetFromEditor(vantrel::kCeiling, kUserCeiling);
    h.TickIdle();
    h.ClearLogs();

    const std::string missing = data / "first line";  // the file is "first line\nsecond line.qxs"
    e.UseDialogAnswer(missing);
    e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);

    // The three carried parameters went to their defaults, and the handler ran for them.
    EXPECT_EQ(e.Carried(), (std::vector<double>{kDefaultMode, kDefaultTarget, kDefaultCeiling}));
    EXPECT_EQ(p.mMeasureMode.load(), kDefaultMode);
    EXPECT_EQ(p.mTargetLevel.load(), kDefaultTarget);
    EXPECT_NEAR(p.mCeiling.load(), kDefaultCeiling, 1e-12);
    // The host heard each one as an edit of the plug-in's own: begin, value, end.
    std::vector<Harness::ParamEvent> expected;
    for (int idx : kCarried)
    {
      expected.push_back({Harness::ParamEvent::kBegin, idx, 0.0});
      expected.push_back({Harness::ParamEvent::kValue, idx, p.GetParam(idx)->GetNormalized()});
      expected.push_back({Harness::ParamEvent::kEnd, idx, 0.0});
    }
    const std::vector<Harness::ParamEvent> log = h.ParamLog();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i)
    {
      SCOPED_TRACE(i);
      EXPECT_EQ(log[i].mKind, expected[i].mKind);
      EXPECT_EQ(log[i].mParamIdx, expected[i].mParamIdx);
      EXPECT_DOUBLE_EQ(log[i].mNormalized, expected[i].mNormalized);
    }
    // The editor's controls show the new values from the next idle tick on.
    h.TickIdle();
    for (int idx : kCarried)
    {
      SCOPED_TRACE(idx);
      const std::vector<double> shown = e.ControlValues(idx);
      ASSERT_FALSE(shown.empty());
      for (double v : shown)
        EXPECT_DOUBLE_EQ(v, p.GetParam(idx)->GetNormalized());
    }
    // The saved state holds what runs.
    iplug::IByteChunk state;
    ASSERT_TRUE(h.SaveState(state));
    Harness reloaded(format);
    reloaded.RestoreState(state);
    for (int idx : kCarried)
      EXPECT_EQ(reloaded.Plugin().GetParam(idx)->Value(), p.GetParam(idx)->Value()) << idx;

    ASSERT_EQ(e.messages.size(), 1u);
    EXPECT_EQ(e.messages[0], "Cannot load the preset from " + missing +
                               ": it does not exist. Measurement Mode, Target Level and TP Ceiling were set to their "
                               "defaults.");
    EXPECT_EQ(e.captions[0], "Vantrel3");

    // Refused again with the defaults in place: nothing changes, so nothing is told but why.
    h.ClearLogs();
    e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);
    EXPECT_TRUE(h.ParamLog().empty());
    ASSERT_EQ(e.messages.size(), 2u);
    EXPECT_EQ(e.messages[1], "Cannot load the preset from " + missing + ": it does not exist.");
  }
}

TEST(EditorPresetFiles, ARefusedLoadSaysWhyInTheEditorsMessageBox)
{
  TempDir data;
  Harness maker(Format::kVST3);
  const std::string good = SavedPresetText(PluginOf(maker), "Good");
  std::string otherMaker = good;
  otherMaker.replace(otherMaker.find("Orvalis"), 7, "Someone");
  std::string damaged = good;
  damaged.insert(damaged.find("<Param "), "<Stray />");

  struct Case
  {
    const char* what;
    std::string name;      // the file chosen in the dialog
    std::string contents;  // written there unless empty
    bool folder;           // a folder of that name instead
    std::string reason;
  };
  const std::vector<Case> kCases = {
    {"missing", "missing.qxs", "", false, "it does not exist"},
    {"a folder", "folder.qxs", "", true, "it is a folder"},
    {"not XML", "text.qxs", "loudness notes, not a preset", false, "it is not an XML document"},
    {"another maker's", "other.qxs", otherMaker, false, "it is not a preset file of this plug-in"},
    {"a stray element", "damaged.qxs", damaged, false, "its parameter list is damaged"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string path = data / c.name;
    if (c.folder)
      fs::create_directory(path);
    else if (!c.contents.empty())
      vantrel::test::WriteTextFile(path, c.contents);
    Harness h(Format::kVST3);
    PresetEditor e(h);
    e.UseDialogAnswer(path);
    e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);
    ASSERT_EQ(e.messages.size(), 1u);
    EXPECT_EQ(e.messages[0], "Cannot load the preset from " + path + ": " + c.reason + ".");
  }
}

TEST(EditorPresetFiles, SavingMakesTheDataFoldersNamedAfterTheInstanceWasCreated)
{
  TempDir temp;
  const std::string xdg = temp / "data home";  // does not exist when the instance is created
  ScopedEnv xdgEnv("XDG_DATA_HOME", xdg.c_str());
  Harness h(Format::kVST3);
  PresetEditor e(h);
  vantrel::Vantrel3& p = e.plugin;
  const std::string dataFolder = xdg + "/Vantrel3";
  const std::string defaultPath = dataFolder + "/VST3/default.qxs";
  ASSERT_EQ(p.mDataFolder, dataFolder);
  ASSERT_FALSE(fs::exists(xdg));

  // The named folder is the user's to make: nothing is made above it, and the box says why.
  e.Choose(&vantrel::IBPresetMenuOv::mItemSaveAsDefault);
  EXPECT_FALSE(fs::exists(xdg));
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0], "Cannot save the default preset to " + defaultPath + ": the folder " + dataFolder +
                             "/VST3 does not exist.");
  const std::string chosen = dataFolder + "/Mine.qxs";
  e.UseDialogAnswer(chosen);
  e.Choose(&vantrel::IBPresetMenuOv::mItemSave);
  ASSERT_EQ(e.messages.size(), 2u);
  EXPECT_EQ(e.messages[1], "Cannot save the preset to " + chosen + ": the folder " + dataFolder + " does not exist.");

  // Once it exists, saving makes the data folder and the format folder in it.
  ASSERT_TRUE(fs::create_directory(xdg));
  e.SetFromEditor(vantrel::kTargetLevel, -18.0);
  e.Choose(&vantrel::IBPresetMenuOv::mItemSaveAsDefault);
  EXPECT_TRUE(fs::is_regular_file(defaultPath));
  fs::remove_all(dataFolder);
  e.Choose(&vantrel::IBPresetMenuOv::mItemSave);
  EXPECT_TRUE(fs::is_regular_file(chosen));
  EXPECT_TRUE(fs::is_directory(dataFolder + "/VST3"));
  EXPECT_EQ(e.messages.size(), 2u) << e.messages.back();

  // A target that cannot be written says why.
  const std::string folderTarget = dataFolder + "/Taken.qxs";
  fs::create_directory(folderTarget);
  e.UseDialogAnswer(folderTarget);
  e.Choose(&vantrel::IBPresetMenuOv::mItemSave);
  ASSERT_EQ(e.messages.size(), 3u);
  EXPECT_EQ(e.messages[2], "Cannot save the preset to " + folderTarget + ": it is a folder.");
}

// Preset files through the editor a host opens, on a real plug-in instance drawn offscreen: the
// preset bar's dialogs, the handler's load and save, what the host and the editor are told of a
// refused load (through the harness and through the VST3 and VST2 wrappers with host stand-ins
// of their own), and the message box that says why a file was refused or could not be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "editor/controls/IBPresetMenuOv.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "platform/iplug/vst2/Vst2Abi.h"
#include "plugin/Factory.h"
#include "plugin/wrappers/Vantrel3VST2.h"
#include "plugin/wrappers/Vantrel3VST3.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/igraphics/StandInDesktop.h"
#include "tests/os/TempDir.h"
#include "tests/vst3/TestHost.h"

namespace vantrel
{
inline namespace vst2
{
iplug::Config MakeConfig();  // the VST2 profile's configuration, as its entry point passes it
}
} // namespace vantrel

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

// An editor opened on a plug-in of any format profile (only the framework's types are used, so
// the VST2 profile is never taken for the VST3 one), whose file dialog and message box are
// answered by the test.
struct PresetEditor
{
  explicit PresetEditor(iplug::IPlugAPIBase& p)
    : plugin(p)
    , graphics(p.OpenEditor())
  {
    G().SetMessageBoxFunc([this](const std::string& text, const std::string& caption, ig::EMsgBoxType) {
      messages.push_back(text);
      captions.push_back(caption);
      return ig::kOK;
    });
    UseDialogAnswer("");
  }
  ~PresetEditor()
  {
    plugin.CloseEditor();
    graphics.reset();
  }
  PresetEditor(const PresetEditor&) = delete;
  PresetEditor& operator=(const PresetEditor&) = delete;

  ig::IGraphics& G() { return *graphics; }
  // The file dialog answers path at once (as a dialog provider does).
  void UseDialogAnswer(const std::string& path)
  {
    G().SetFileDialogFunc(
      [path](ig::EFileAction, const std::string&, const std::string&, const std::string&) { return path; });
  }
  vantrel::IBPresetMenuOv& Bar()
  {
    return dynamic_cast<vantrel::IBPresetMenuOv&>(*G().GetControlWithTag(vantrel::kCtrlTagPresetMenu));
  }
  // Opens the preset menu with a click on the bar and chooses the item (its index is known
  // once the menu is built).
  void Choose(int vantrel::IBPresetMenuOv::*item)
  {
    Bar().OnMouseDown(300.f, 20.f, ig::IMouseMod{.L = true});
    ig::IPopupMenuControl* popup = G().GetPopupMenuControl();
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
    for (int i = 0; i < G().NControls(); ++i)
      if (ig::IControl* c = G().GetControl(i); c && c->GetParamIdx() == idx)
        values.push_back(c->GetValue());
    return values;
  }
  std::vector<double> Carried() const
  {
    return {plugin.GetParam(vantrel::kMeasureMode)->Value(), plugin.GetParam(vantrel::kTargetLevel)->Value(),
            plugin.GetParam(vantrel::kCeiling)->Value()};
  }

  iplug::IPlugAPIBase& plugin;
  std::unique_ptr<ig::IGraphics> graphics;
  std::vector<std::string> messages;
  std::vector<std::string> captions;
};

// One host notification: 'b' begin, 'p' value, 'e' end, with the parameter and the value.
struct Notice
{
  char kind;
  int idx;
  double value;
  bool operator==(const Notice&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Notice& n)
{
  return os << n.kind << " " << n.idx << " " << n.value;
}

// What a host must hear after a refused load reset the carried parameters: an edit of the
// plug-in's own for each, with its default's normalised value in the host's precision.
template <class Precision>
std::vector<Notice> ExpectedResetNotices(const iplug::IPlugAPIBase& plugin)
{
  std::vector<Notice> notices;
  for (int idx : kCarried)
  {
    const double normalized = static_cast<Precision>(plugin.GetParam(idx)->GetNormalized());
    notices.push_back({'b', idx, 0.0});
    notices.push_back({'p', idx, normalized});
    notices.push_back({'e', idx, 0.0});
  }
  return notices;
}

// The user had Dialog, -25.2 and 0.0 set; "Load preset ..." answers a path that does not exist
// (a name cut at its line end, say). clearHost runs once the user's settings have reached the
// host. Afterwards the carried parameters hold their defaults, the editor's controls show them
// after the next idle tick, and the message box has said why and what changed.
void RefuseALoad(PresetEditor& e, const std::string& missing, const std::function<void()>& clearHost)
{
  e.SetFromEditor(vantrel::kMeasureMode, kModeDialog);
  e.SetFromEditor(vantrel::kTargetLevel, kUserTarget);
  e.SetFromEditor(vantrel::kCeiling, kUserCeiling);
  e.plugin.TickIdle();
  clearHost();
  e.UseDialogAnswer(missing);
  e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);

  EXPECT_EQ(e.Carried(), (std::vector<double>{kDefaultMode, kDefaultTarget, kDefaultCeiling}));
  e.plugin.TickIdle();
  for (int idx : kCarried)
  {
    SCOPED_TRACE(idx);
    const std::vector<double> shown = e.ControlValues(idx);
    ASSERT_FALSE(shown.empty());
    for (double v : shown)
      EXPECT_DOUBLE_EQ(v, e.plugin.GetParam(idx)->GetNormalized());
  }
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0], "Cannot load the preset from " + missing +
                             ": it does not exist. Measurement Mode, Target Level and TP Ceiling were set to their "
                             "defaults.");
  EXPECT_EQ(e.captions[0], "Vantrel3");
}

// Runs the editor's idle work until pred holds or five seconds pass.
template <class Pred>
bool IdleUntil(PresetEditor& e, Pred pred)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred() && std::chrono::steady_clock::now() < deadline)
  {
    e.G().OnIdleTick();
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
    PresetEditor e(h.Plugin());
    e.G().SetFileDialogFunc(nullptr);  // the platform's own dialogs
    vantrel::test::StandInDesktop desktop(bin.Path());

    e.SetFromEditor(vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
    e.SetFromEditor(vantrel::kTargetLevel, -14.0);
    e.SetFromEditor(vantrel::kCeiling, -2.0);
    e.Choose(&vantrel::IBPresetMenuOv::mItemSave);
    ASSERT_TRUE(IdleUntil(e, [&] { return !e.G().DialogIsOpen(); }));
    EXPECT_EQ(e.Bar().GetChosenPath(), path);
    EXPECT_TRUE(fs::is_regular_file(path)) << "saved under the whole name";

    e.SetFromEditor(vantrel::kMeasureMode, kModeDialog);
    e.SetFromEditor(vantrel::kTargetLevel, kUserTarget);
    e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);
    ASSERT_TRUE(IdleUntil(e, [&] { return !e.G().DialogIsOpen(); }));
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
    PresetEditor e(h.Plugin());
    RefuseALoad(e, data / "first line", [&] { h.ClearLogs(); });  // "first line\nsecond line.qxs"

    // The host heard each reset parameter as an edit of the plug-in's own.
    std::vector<Notice> heard;
    for (const Harness::ParamEvent& event : h.ParamLog())
    {
      const char kinds[] = {'b', 'p', 'e', 'a'};
      heard.push_back({kinds[event.mKind], event.mParamIdx, event.mNormalized});
    }
    EXPECT_EQ(heard, ExpectedResetNotices<double>(e.plugin));
    if (format == Format::kVST3)
    {
      // The handler ran for them: the plug-in runs with what the host and the editor show.
      const vantrel::Vantrel3& p = PluginOf(h);
      EXPECT_EQ(p.mMeasureMode.load(), kDefaultMode);
      EXPECT_EQ(p.mTargetLevel.load(), kDefaultTarget);
      EXPECT_NEAR(p.mCeiling.load(), kDefaultCeiling, 1e-12);
    }
    // The saved state holds the same.
    iplug::IByteChunk state;
    ASSERT_TRUE(h.SaveState(state));
    Harness reloaded(format);
    reloaded.RestoreState(state);
    PresetEditor reopened(reloaded.Plugin());
    EXPECT_EQ(reopened.Carried(), e.Carried());

    // Refused again with the defaults in place: nothing changes, so only why is told.
    h.ClearLogs();
    e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);
    EXPECT_TRUE(h.ParamLog().empty());
    ASSERT_EQ(e.messages.size(), 2u);
    EXPECT_EQ(e.messages[1], "Cannot load the preset from " + data / "first line" + ": it does not exist.");
  }
}

TEST(EditorPresetFiles, ARefusedLoadReachesAVst3HostAsBeginPerformEndEdit)
{
  TempDir data;
  std::unique_ptr<iplug::IPlugVST3> owned(vantrel::vst3::CreatePluginInstance());
  iplug::IPlugVST3& plugin = *owned;
  auto* wrapper = new vantrel::Vantrel3VST3(std::move(owned), iplug::vst3::ClassDescription{});
  void* component = nullptr;
  wrapper->queryInterface(hostabi::kComponent.Ptr(), &component);
  wrapper->release();
  testhost::Instance host(component, "Ardour");
  ASSERT_TRUE(host.Ok());
  {
    PresetEditor e(plugin);
    RefuseALoad(e, data / "first line", [&] {
      std::lock_guard<std::mutex> lock(host.mHandler.mMutex);
      host.mHandler.mEdits.clear();
    });
    std::vector<Notice> heard;
    {
      std::lock_guard<std::mutex> lock(host.mHandler.mMutex);
      for (const auto& edit : host.mHandler.mEdits)
        heard.push_back({edit.kind, static_cast<int>(edit.id), edit.kind == 'p' ? edit.value : 0.0});
    }
    EXPECT_EQ(heard, ExpectedResetNotices<double>(plugin));
    // The controller answers the host with the same values.
    for (int idx : kCarried)
      EXPECT_EQ(host.E().getParamNormalized(host.mController, host.ParamId(idx)),
                plugin.GetParam(idx)->GetNormalized());
  }
}

// The VST2 host stand-in: records the edits the plug-in reports, as "begin 3", "value 3 0.25", "end 3".
std::vector<Notice> gVst2Heard;
intptr_t Vst2HostCallback(vst2::Effect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
  switch (opcode)
  {
    case vst2::kHostBeginEdit: gVst2Heard.push_back({'b', index, 0.0}); return 1;
    case vst2::kHostAutomate: gVst2Heard.push_back({'p', index, opt}); return 1;
    case vst2::kHostEndEdit: gVst2Heard.push_back({'e', index, 0.0}); return 1;
    default: return 0;
  }
}

TEST(EditorPresetFiles, ARefusedLoadReachesAVst2HostAsBeginAutomateEndEdit)
{
  TempDir data;
  std::unique_ptr<iplug::IPlugVST2> owned(vantrel::vst2::CreatePluginInstance());
  iplug::IPlugVST2& plugin = *owned;
  vst2::Effect* effect =
    (new vantrel::Vantrel3Vst2Wrapper(std::move(owned), vantrel::vst2::MakeConfig(), &Vst2HostCallback))->GetEffect();
  {
    PresetEditor e(plugin);
    RefuseALoad(e, data / "first line", [] { gVst2Heard.clear(); });
    EXPECT_EQ(gVst2Heard, ExpectedResetNotices<float>(plugin));
    for (int idx : kCarried)
      EXPECT_EQ(effect->mGetParameter(effect, idx), static_cast<float>(plugin.GetParam(idx)->GetNormalized()));

    // The host sends back the values it holds (a single-precision normalised value each), so the
    // parameters hold their defaults only up to that rounding. Refused again, nothing changes as
    // the host holds values: it hears of no edit, and the message says only why.
    bool rounded = false;
    for (int idx : kCarried)
    {
      effect->mSetParameter(effect, idx, effect->mGetParameter(effect, idx));
      const iplug::IParam* param = plugin.GetParam(idx);
      ASSERT_NE(param, nullptr);
      rounded = rounded || param->Value() != param->GetDefault();
    }
    ASSERT_TRUE(rounded) << "no default moved by the host's rounding";
    gVst2Heard.clear();
    e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);
    EXPECT_TRUE(gVst2Heard.empty()) << gVst2Heard.size() << " notices";
    ASSERT_EQ(e.messages.size(), 2u);
    EXPECT_EQ(e.messages[1], "Cannot load the preset from " + data / "first line" + ": it does not exist.");
  }
  effect->mDispatcher(effect, vst2::kEffClose, 0, 0, nullptr, 0.f);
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
    PresetEditor e(h.Plugin());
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
  PresetEditor e(h.Plugin());
  const vantrel::Vantrel3& p = PluginOf(h);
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
  // The save dialog opens in the data folder, made before it opens.
  std::string dialogFolder;
  bool folderThere = false;
  e.G().SetFileDialogFunc([&](ig::EFileAction, const std::string& folder, const std::string&, const std::string&) {
    dialogFolder = folder;
    folderThere = fs::is_directory(folder);
    return chosen;
  });
  e.Choose(&vantrel::IBPresetMenuOv::mItemSave);
  EXPECT_EQ(dialogFolder, dataFolder);
  EXPECT_TRUE(folderThere);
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

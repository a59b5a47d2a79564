// Preset files through the editor a host opens, on a real plug-in instance drawn offscreen: the
// preset bar's dialogs, the handler's load and save, what the host and the editor are told of a
// refused load (through the harness and through the VST3 and VST2 wrappers with host stand-ins
// of their own), and the message box that says why a file was refused or could not be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

namespace
{
// The plug-in's VST3 profile behind its wrapper, made by the VST3 host stand-in (under Ardour's
// name), which records the edits and restarts it is told of.
struct Vst3Hosted
{
  Vst3Hosted() : Vst3Hosted(std::unique_ptr<iplug::IPlugVST3>(vantrel::vst3::CreatePluginInstance())) {}
  explicit Vst3Hosted(std::unique_ptr<iplug::IPlugVST3> owned)
    : plugin(*owned)
    , host(Component(std::move(owned)), "Ardour")
  {
  }
  static void* Component(std::unique_ptr<iplug::IPlugVST3> owned)
  {
    auto* wrapper = new vantrel::Vantrel3VST3(std::move(owned), iplug::vst3::ClassDescription{});
    void* component = nullptr;
    wrapper->queryInterface(hostabi::kComponent.Ptr(), &component);
    wrapper->release();
    return component;
  }
  void ClearHeard()
  {
    std::lock_guard<std::mutex> lock(host.mHandler.mMutex);
    host.mHandler.mEdits.clear();
    host.mHandler.mRestarts.clear();
  }
  std::vector<Notice> Heard()
  {
    std::lock_guard<std::mutex> lock(host.mHandler.mMutex);
    std::vector<Notice> heard;
    for (const auto& edit : host.mHandler.mEdits)
      heard.push_back({edit.kind, static_cast<int>(edit.id), edit.kind == 'p' ? edit.value : 0.0});
    return heard;
  }

  iplug::IPlugVST3& plugin;
  testhost::Instance host;
};
} // namespace

TEST(EditorPresetFiles, ARefusedLoadReachesAVst3HostAsBeginPerformEndEdit)
{
  TempDir data;
  Vst3Hosted v;
  ASSERT_TRUE(v.host.Ok());
  {
    PresetEditor e(v.plugin);
    RefuseALoad(e, data / "first line", [&] { v.ClearHeard(); });
    EXPECT_EQ(v.Heard(), ExpectedResetNotices<double>(v.plugin));
    // The controller answers the host with the same values.
    for (int idx : kCarried)
      EXPECT_EQ(v.host.E().getParamNormalized(v.host.mController, v.host.ParamId(idx)),
                v.plugin.GetParam(idx)->GetNormalized());
  }
}

// The VST2 host stand-in: records the edits the plug-in reports ('b', 'p', 'e' with the parameter
// and the value) and its display refresh requests ('u').
std::vector<Notice> gVst2Heard;
intptr_t Vst2HostCallback(vst2::Effect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
  switch (opcode)
  {
    case vst2::kHostBeginEdit: gVst2Heard.push_back({'b', index, 0.0}); return 1;
    case vst2::kHostAutomate: gVst2Heard.push_back({'p', index, opt}); return 1;
    case vst2::kHostEndEdit: gVst2Heard.push_back({'e', index, 0.0}); return 1;
    case vst2::kHostUpdateDisplay: gVst2Heard.push_back({'u', -1, 0.0}); return 1;
    default: return 0;
  }
}

namespace
{
// The plug-in's VST2 profile behind its wrapper, talking to the VST2 host stand-in.
struct Vst2Hosted
{
  Vst2Hosted() : Vst2Hosted(std::unique_ptr<iplug::IPlugVST2>(vantrel::vst2::CreatePluginInstance())) {}
  explicit Vst2Hosted(std::unique_ptr<iplug::IPlugVST2> owned)
    : plugin(*owned)
    , effect((new vantrel::Vantrel3Vst2Wrapper(std::move(owned), vantrel::vst2::MakeConfig(), &Vst2HostCallback))
               ->GetEffect())
  {
  }
  ~Vst2Hosted() { effect->mDispatcher(effect, vst2::kEffClose, 0, 0, nullptr, 0.f); }
  Vst2Hosted(const Vst2Hosted&) = delete;
  Vst2Hosted& operator=(const Vst2Hosted&) = delete;

  iplug::IPlugVST2& plugin;
  vst2::Effect* effect;
};
} // namespace

TEST(EditorPresetFiles, ARefusedLoadReachesAVst2HostAsBeginAutomateEndEdit)
{
  TempDir data;
  Vst2Hosted v;
  PresetEditor e(v.plugin);
  RefuseALoad(e, data / "first line", [] { gVst2Heard.clear(); });
  EXPECT_EQ(gVst2Heard, ExpectedResetNotices<float>(v.plugin));
  for (int idx : kCarried)
    EXPECT_EQ(v.effect->mGetParameter(v.effect, idx), static_cast<float>(v.plugin.GetParam(idx)->GetNormalized()));

  // The host sends back the values it holds (a single-precision normalised value each), so the
  // parameters hold their defaults only up to that rounding. Refused again, nothing changes as
  // the host holds values: it hears of no edit, and the message says only why.
  bool rounded = false;
  for (int idx : kCarried)
  {
    v.effect->mSetParameter(v.effect, idx, v.effect->mGetParameter(v.effect, idx));
    const iplug::IParam* param = v.plugin.GetParam(idx);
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

namespace
{
// A preset file of the plug-in with the three carried values.
std::string PresetFileText(const char* name, int mode, double target, double ceiling)
{
  std::ostringstream text;
  text << "<?xml version=\"1.0\" ?>\n<PresetXMLTree>\n    <PluginVendor>Orvalis</PluginVendor>\n"
       << "    <PluginName>Vantrel3</PluginName>\n    <PluginVersion>v3.0.23</PluginVersion>\n"
       << "    <Preset name=\"" << name << "\">\n        <Parameter>\n"
       << "            <Param name=\"Measurement Mode\" val=\"" << mode << "\" />\n"
       << "            <Param name=\"Target Level\" val=\"" << target << "\" />\n"
       << "            <Param name=\"TP Ceiling\" val=\"" << ceiling << "\" />\n"
       << "        </Parameter>\n    </Preset>\n</PresetXMLTree>\n";
  return text.str();
}

// One way the editor applies a preset, with the plain values it changes (in index order) from
// the user's settings (Dialog, -25.2, 0.0, Mono on), and whether it is applied at all.
struct PresetWay
{
  const char* what;
  std::function<void(PresetEditor&)> apply;
  std::vector<std::pair<int, double>> changed;
  bool applied = true;
};

// The user preset "Mine" (RMS IL, -14, -2) lies in the data folder; "Loaded.qxs" (RMS IL, -16,
// -2) and "Same.qxs" (the user's settings) lie beside it.
std::vector<PresetWay> PresetWays(const std::string& files)
{
  const auto load = [files](const char* name) {
    return [path = files + "/" + name](PresetEditor& e) {
      e.UseDialogAnswer(path);
      e.Choose(&vantrel::IBPresetMenuOv::mItemLoad);
    };
  };
  const auto fromSubmenu = [](ig::IPopupMenu* (vantrel::IBPresetMenuOv::*submenu)() const, int idx) {
    return [submenu, idx](PresetEditor& e) {
      e.Bar().OnMouseDown(300.f, 20.f, ig::IMouseMod{.L = true});
      ig::IPopupMenu* menu = (e.Bar().*submenu)();
      ASSERT_NE(menu, nullptr);
      ASSERT_TRUE(e.G().GetPopupMenuControl()->ChooseItem(*menu, idx));
    };
  };
  const auto button = [](float x) {
    return [x](PresetEditor& e) {
      e.Bar().OnMouseDown(x, 19.f, ig::IMouseMod{.L = true});
      e.Bar().OnMouseUp(x, 19.f, ig::IMouseMod{.L = true});
    };
  };
  using vantrel::kCeiling, vantrel::kMeasureMode, vantrel::kMono, vantrel::kTargetLevel;
  return {
    {"Load preset ...", load("Loaded.qxs"), {{kMeasureMode, 2}, {kTargetLevel, -16.0}, {kCeiling, -2.0}}},
    {"Load preset ... of the settings in place", load("Same.qxs"), {}},
    {"a factory preset from the menu", fromSubmenu(&vantrel::IBPresetMenuOv::GetFactoryMenu, 2),
     {{kMeasureMode, 0}, {kTargetLevel, -20.0}, {kCeiling, -1.0}}},
    {"a user preset from the menu", fromSubmenu(&vantrel::IBPresetMenuOv::GetUserMenu, 0),
     {{kMeasureMode, 2}, {kTargetLevel, -14.0}, {kCeiling, -2.0}}},
    {"next", button(460.f), {{kMeasureMode, 0}, {kTargetLevel, -23.0}, {kCeiling, -1.0}}},
    {"previous at the first preset", button(438.f), {}, false},
    {"Reset to default",
     [](PresetEditor& e) { e.Choose(&vantrel::IBPresetMenuOv::mItemReset); },
     {{kMeasureMode, 0}, {kMono, 0}, {kTargetLevel, -23.0}, {kCeiling, -1.0}}},
  };
}

// The user's settings before a preset is applied.
void SetUsersSettings(PresetEditor& e)
{
  e.SetFromEditor(vantrel::kMeasureMode, kModeDialog);
  e.SetFromEditor(vantrel::kTargetLevel, kUserTarget);
  e.SetFromEditor(vantrel::kCeiling, kUserCeiling);
  e.SetFromEditor(vantrel::kMono, 1);
}

// A data home holding the user preset and the two files to load.
struct PresetFiles
{
  PresetFiles()
    : env("XDG_DATA_HOME", home.Path().c_str())
  {
    fs::create_directory(home / "Vantrel3");
    vantrel::test::WriteTextFile(home / "Vantrel3/Mine.qxs", PresetFileText("Mine", 2, -14.0, -2.0));
    vantrel::test::WriteTextFile(home / "Loaded.qxs", PresetFileText("Loaded", 2, -16.0, -2.0));
    vantrel::test::WriteTextFile(home / "Same.qxs", PresetFileText("Same", kModeDialog, kUserTarget, kUserCeiling));
  }
  TempDir home;
  ScopedEnv env;
};
} // namespace

// Every way the editor applies a preset reaches a VST2 host as an edit of the plug-in's own for
// each parameter whose value changed (begin, value, end, in index order), then the display
// refresh: a host that only refreshes its display keeps, saves and restores its old values.
TEST(EditorPresetFiles, AnAppliedPresetReachesAVst2HostAsEditsOfTheChangedParameters)
{
  PresetFiles files;
  for (const PresetWay& way : PresetWays(files.home.Path()))
  {
    SCOPED_TRACE(way.what);
    Vst2Hosted v;
    PresetEditor e(v.plugin);
    SetUsersSettings(e);
    gVst2Heard.clear();
    way.apply(e);

    std::vector<Notice> expected;
    for (const auto& [idx, plain] : way.changed)
    {
      const iplug::IParam* param = v.plugin.GetParam(idx);
      EXPECT_EQ(param->Value(), plain) << param->GetName();
      expected.push_back({'b', idx, 0.0});
      expected.push_back({'p', idx, static_cast<float>(param->ToNormalized(plain))});
      expected.push_back({'e', idx, 0.0});
    }
    if (way.applied)
      expected.push_back({'u', -1, 0.0});
    EXPECT_EQ(gVst2Heard, expected);
    EXPECT_TRUE(e.messages.empty()) << e.messages.front();
  }
}

// A host that keeps values in its session to 6 significant digits (Qtractor) reopens it with TP
// Ceiling at 0.958333 (-1.000008 dBTP) where -1 was saved. "next" to a preset with a -1 ceiling
// sets -1 again: no edit of the ceiling reaches the host, which holds that value already. A
// ceiling the host holds at a value of its own is an edit.
TEST(EditorPresetFiles, APresetGivingBackAValueTheHostRoundedIsNoEditOfIt)
{
  constexpr double kPresetCeiling = -1.0;  // what "next" applies
  struct Case
  {
    const char* what;
    float hostNormalized;  // the ceiling as the host sends it back
    bool reported;
  };
  const Case kCases[] = {
    {"stored to 6 digits", 0.958333f, false},
    {"the float of -1", static_cast<float>(23.0 / 24.0), false},
    {"off in the 5th digit", 0.95832f, true},
    {"-1.1 dBTP", static_cast<float>(22.9 / 24.0), true},
  };
  PresetFiles files;
  std::vector<PresetWay> ways = PresetWays(files.home.Path());
  const auto next =
    std::find_if(ways.begin(), ways.end(), [](const PresetWay& w) { return std::string(w.what) == "next"; });
  ASSERT_NE(next, ways.end());
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    Vst2Hosted v;
    PresetEditor e(v.plugin);
    SetUsersSettings(e);
    v.effect->mSetParameter(v.effect, vantrel::kCeiling, c.hostNormalized);
    gVst2Heard.clear();
    next->apply(e);

    EXPECT_EQ(v.plugin.GetParam(vantrel::kCeiling)->Value(), kPresetCeiling);
    const bool ceilingReported = std::any_of(gVst2Heard.begin(), gVst2Heard.end(),
                                             [](const Notice& n) { return n.idx == vantrel::kCeiling; });
    EXPECT_EQ(ceilingReported, c.reported);
    const bool targetReported = std::any_of(gVst2Heard.begin(), gVst2Heard.end(),
                                            [](const Notice& n) { return n.idx == vantrel::kTargetLevel; });
    EXPECT_TRUE(targetReported) << "a real change is still an edit";
  }
}

// A VST3 host keeps hearing an applied preset as before: every value, then (at the next idle
// tick) the restart that says all values changed.
TEST(EditorPresetFiles, AnAppliedPresetReachesAVst3HostAsEveryValueAndARestart)
{
  constexpr int32_t kParamValuesChanged = 1 << 2;
  PresetFiles files;
  for (const PresetWay& way : PresetWays(files.home.Path()))
  {
    SCOPED_TRACE(way.what);
    Vst3Hosted v;
    ASSERT_TRUE(v.host.Ok());
    PresetEditor e(v.plugin);
    SetUsersSettings(e);
    v.plugin.TickIdle();
    v.ClearHeard();
    way.apply(e);
    v.plugin.TickIdle();

    std::vector<Notice> expected;
    if (way.applied)
      for (int i = 0; i < v.plugin.NParams(); ++i)
        expected.push_back({'p', i, v.plugin.GetParam(i)->GetNormalized()});
    EXPECT_EQ(v.Heard(), expected);
    {
      std::lock_guard<std::mutex> lock(v.host.mHandler.mMutex);
      EXPECT_EQ(v.host.mHandler.mRestarts,
                way.applied ? std::vector<int32_t>{kParamValuesChanged} : std::vector<int32_t>{});
    }
    for (const auto& [idx, plain] : way.changed)
      EXPECT_NEAR(v.host.Plain(v.host.ParamId(idx)), plain, 1e-9);
  }
}

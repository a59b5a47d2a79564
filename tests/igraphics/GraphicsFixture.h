/*
 * Provides the plug-in, host link and probe control shared by the graphics tests. GfxFixture
 * builds a GfxTestPlugin and then an IGraphics of the editor's size at a chosen scale, bound to
 * that plug-in. The plug-in installs its own RecordingHostLink, so begin, value and end calls pile
 * up in mHost.mCalls, while each OnParamChange is logged with the parameter's value at arrival.
 * ProbeControl logs the mouse events, draws, resizes, rescales and popup selections that reach it,
 * so tests can see exactly what got past an open menu or dialog.
 */
#pragma once
// A small plug-in and host link for the graphics layer's tests: three parameters (a double,
// an enumeration and a stepped int), recording every OnParamChange and every host call.
#include <memory>
#include <string>
#include <vector>

#include "platform/igraphics/IControls.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugParameter.h"

namespace vantrel::test
{
using namespace iplug::igraphics;

enum EGfxTestParam
{
  kParamLevel = 0,  // double -60 .. +60, step 0.1
  kParamMode,       // enumeration of three texts
  kParamCount,      // stepped int 0 .. 4
  kNumGfxTestParams
};

// The editor size in unscaled units; the tests size full-editor probes and click points against
// it.
inline constexpr int kEditorW = 624;
inline constexpr int kEditorH = 500;

// mWhat is "begin", "value" or "end". mValue is only set for "value" and stays 0.0 otherwise.
struct HostCall
{
  std::string mWhat;
  int mParamIdx = -1;
  double mValue = 0.0;
};

class RecordingHostLink : public iplug::IHostLink
{
public:
  void BeginParamEdit(int paramIdx) override { mCalls.push_back({"begin", paramIdx, 0.0}); }
  void ParamValueChanged(int paramIdx, double value) override { mCalls.push_back({"value", paramIdx, value}); }
  void EndParamEdit(int paramIdx) override { mCalls.push_back({"end", paramIdx, 0.0}); }
  std::vector<HostCall> mCalls;
};

class GfxTestPlugin : public iplug::IPlugAPIBase
{
public:
  struct ParamCall
  {
    int mParamIdx = -1;
    iplug::ParamSource mSource = iplug::kSourceReset;
    int mSampleOffset = 0;
    double mValue = 0.0;  // the parameter's plain value when the call arrived
  };

  static iplug::Config MakeConfig()
  {
    iplug::Config config;
    // The parameter count follows the enum, so indices 0 to 2 are valid for GetParam.
    config.nParams = kNumGfxTestParams;
    config.nPresets = 1;
    config.channelIOStr = "2-2";
    config.pluginName = "GfxTest";
    config.plugHasUI = true;
    config.plugWidth = kEditorW;
    config.plugHeight = kEditorH;
    return config;
  }

  GfxTestPlugin()
    : iplug::IPlugAPIBase(MakeConfig(), iplug::kApiVST3, "VST3")
  {
    // Defaults: Level 0.0, Mode index 1 ("Beta"), Count 2. The tests rely on Mode's default and
    // Count's default.
    GetParam(kParamLevel)->InitDouble("Level", 0.0, -60.0, 60.0, 0.1, "LU");
    GetParam(kParamMode)->InitEnum("Mode", 1, {"Alpha", "Beta", "Gamma"});
    GetParam(kParamCount)->InitInt("Count", 2, 0, 4);
    // The link points at a member, so it lives exactly as long as the plug-in.
    SetHostLink(&mHost);
  }

  void OnParamChange(int paramIdx, iplug::ParamSource source, int sampleOffset) override
  {
    const iplug::IParam* p = GetParam(paramIdx);
    // An index without a parameter logs 0.0 instead of dereferencing null.
    mParamCalls.push_back({paramIdx, source, sampleOffset, p ? p->Value() : 0.0});
  }

  RecordingHostLink mHost;
  std::vector<ParamCall> mParamCalls;
};

// A plain control recording what reaches it.
class ProbeControl : public IControl
{
public:
  explicit ProbeControl(const IRECT& bounds, int paramIdx = kNoParameter)
    : IControl(bounds, paramIdx)
  {
  }
  void Draw(IGraphics& g) override
  {
    ++mDraws;
    g.FillRect(mColor, mRECT);
  }
  void OnMouseDown(float x, float y, const IMouseMod& mod) override { mEvents.push_back(Ev("down", x, y, mod)); }
  void OnMouseUp(float x, float y, const IMouseMod& mod) override { mEvents.push_back(Ev("up", x, y, mod)); }
  void OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) override
  {
    mEvents.push_back(Ev("drag", x, y, mod));
  }
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override { mEvents.push_back(Ev("dbl", x, y, mod)); }
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float) override { mEvents.push_back(Ev("wheel", x, y, mod)); }
  void OnMouseOver(float x, float y, const IMouseMod& mod) override
  {
    mEvents.push_back(Ev("over", x, y, mod));
    // Calling the base keeps IControl's own mouse-over handling in step while the event is
    // recorded.
    IControl::OnMouseOver(x, y, mod);
  }
  void OnMouseOut() override
  {
    // Mouse-out carries no position, so it is logged at (0, 0) with empty modifiers.
    mEvents.push_back(Ev("out", 0.f, 0.f, {}));
    IControl::OnMouseOut();
  }
  void OnPopupMenuSelection(IPopupMenu* menu, int valIdx) override
  {
    mSelectedMenu = menu;
    // A null menu means the menu was dismissed, which is logged as -2.
    mSelectedIdx = menu ? menu->GetChosenItemIdx() : -2;
    mSelectionValIdx = valIdx;
    ++mSelections;
  }
  void OnResize() override { ++mResizes; }
  void OnRescale() override { ++mRescales; }

  struct Event
  {
    std::string mWhat;
    float mX = 0.f;
    float mY = 0.f;
    IMouseMod mMod;
  };
  static Event Ev(const char* what, float x, float y, const IMouseMod& mod) { return {what, x, y, mod}; }

  IColor mColor{255, 200, 40, 40};
  std::vector<Event> mEvents;
  int mDraws = 0;
  int mResizes = 0;
  int mRescales = 0;
  int mSelections = 0;
  IPopupMenu* mSelectedMenu = nullptr;
  // -3 means no selection has arrived yet, distinct from -2 for a dismissal and from any real
  // index.
  int mSelectedIdx = -3;
  int mSelectionValIdx = -3;
};

// A plug-in with an offscreen graphics context of the editor's size.
struct GfxFixture
{
  // plugin is declared before graphics, so it is built first and destroyed last. The graphics
  // object holds a reference to it for its whole life.
  explicit GfxFixture(float scale = 1.f)
    : graphics(std::make_unique<IGraphics>(plugin, kEditorW, kEditorH, IGraphics::kDefaultFps, scale))
  {
  }
  GfxTestPlugin plugin;
  std::unique_ptr<IGraphics> graphics;
};
} // namespace vantrel::test

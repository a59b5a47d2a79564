#pragma once
// Headless editor set-ups for the control tests: a plug-in driven by the in-process harness,
// an offscreen graphics context on it, and mouse gestures as the window back end delivers them.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "host/harness/Harness.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugVST3.h"
#include "plugin/Vantrel3.h"

namespace controltest
{
namespace ig = iplug::igraphics;

inline constexpr int kEditorW = 624;
inline constexpr int kEditorH = 500;
inline constexpr ig::IMouseMod kLeft{.L = true};
inline constexpr ig::IMouseMod kShiftLeft{.L = true, .S = true};
inline constexpr ig::IMouseMod kCtrlLeft{.L = true, .C = true};

// A small plug-in whose parameter handler records every call, for controls whose behaviour
// does not depend on the real plug-in.
class FakePlugin : public iplug::IPlugVST3
{
public:
  enum
  {
    kStepped = 0,  // double -0.75 .. 2.0 with step 0.5, stepped
    kTooltipsParam = 1,  // same index as the plug-in's "Toggle Tooltips"
    kThreeState = 2,  // enumeration of three values
    kFree = 3,  // double 0 .. 10, not stepped
    kNumFakeParams
  };

  struct Call
  {
    int mParamIdx = -1;
    iplug::ParamSource mSource = iplug::kSourceReset;
    double mValue = 0.0;  // the parameter's plain value at the call (0 for commands)
  };

  static iplug::Config MakeFakeConfig()
  {
    iplug::Config config;
    config.nParams = kNumFakeParams;
    config.nPresets = 1;
    config.channelIOStr = "2-2";
    config.pluginName = "Vantrel3";
    config.plugHasUI = true;
    return config;
  }

  FakePlugin()
    : iplug::IPlugVST3(MakeFakeConfig())
  {
    GetParam(kStepped)->InitDouble("Stepped", 0.0, -0.75, 2.0, 0.5, "u", iplug::IParam::kFlagStepped);
    GetParam(kTooltipsParam)->InitEnum("Toggle Tooltips", 1, {"Off", "On"});
    GetParam(kThreeState)->InitEnum("Three", 0, {"A", "B", "C"});
    GetParam(kFree)->InitDouble("Free", 5.0, 0.0, 10.0, 0.01, "dB");
  }

  void OnParamChange(int paramIdx, iplug::ParamSource source, int /*sampleOffset*/) override
  {
    const iplug::IParam* p = GetParam(paramIdx);
    mCalls.push_back({paramIdx, source, p ? p->Value() : 0.0});
    if (mOnParamChange)
      mOnParamChange(paramIdx);
  }
  void ProcessBlock(double**, double**, int) override {}

  std::vector<int> Commands() const
  {
    std::vector<int> out;
    for (const Call& c : mCalls)
      if (c.mParamIdx >= kNumFakeParams)
        out.push_back(c.mParamIdx);
    return out;
  }

  std::vector<Call> mCalls;
  std::function<void(int)> mOnParamChange;
};

// A graphics context on a harness-driven plug-in, registered as the plug-in's editor.
template <class PluginT>
struct EditorRig
{
  explicit EditorRig(std::unique_ptr<iplug::IPlugCore> plugin)
    : mHost(std::move(plugin))
    , mPlugin(dynamic_cast<PluginT&>(mHost.Plugin()))
    , mUI(std::make_unique<ig::IGraphics>(mPlugin, kEditorW, kEditorH))
  {
    mPlugin.SetUI(mUI.get());
    mUI->EnableMouseOver(true);
    mUI->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    mUI->LoadFont("Verdana Bold", "verdanab.ttf");
  }
  ~EditorRig() { mPlugin.SetUI(nullptr); }

  template <class ControlT>
  ControlT* Attach(ControlT* control, int tag = ig::kNoTag)
  {
    mUI->AttachControl(control, tag);
    return control;
  }

  // A press and release at (x, y) with the press's modifiers.
  void Click(float x, float y, const ig::IMouseMod& mod = kLeft)
  {
    mUI->OnMouseDown(x, y, mod);
    mUI->OnMouseUp(x, y, mod);
  }
  // Two clicks in quick succession: press, release, double-click, release.
  void DoubleClick(float x, float y, const ig::IMouseMod& mod = kLeft)
  {
    mUI->OnMouseDown(x, y, mod);
    mUI->OnMouseUp(x, y, mod);
    mUI->OnMouseDblClick(x, y, mod);
    mUI->OnMouseUp(x, y, mod);
  }
  // Press at (x, y), drag by dy points in steps of at most one point, keep the button down.
  void PressAndDrag(float x, float y, float dy, const ig::IMouseMod& mod = kLeft)
  {
    mUI->OnMouseDown(x, y, mod);
    DragBy(x, y, dy, mod);
  }
  // Drags by dy points from (x, y) in steps of at most one point; y follows the mouse.
  void DragAlong(float x, float& y, float dy, const ig::IMouseMod& mod = kLeft)
  {
    const int steps = static_cast<int>(std::abs(dy));
    const float step = steps > 0 ? dy / static_cast<float>(steps) : 0.f;
    for (int i = 0; i < steps; ++i)
    {
      y += step;
      mUI->OnMouseDrag(x, y, 0.f, step, mod);
    }
  }
  void DragBy(float x, float y, float dy, const ig::IMouseMod& mod = kLeft) { DragAlong(x, y, dy, mod); }

  double Plain(int paramIdx) const { return mPlugin.GetParam(paramIdx)->Value(); }
  // Sets a parameter as a host would while the editor is open: value, then the controls follow.
  void SetParam(int paramIdx, double plain)
  {
    mPlugin.GetParam(paramIdx)->Set(plain);
    mPlugin.SendParameterValueFromDelegate(paramIdx, plain, false);
  }

  vantrel::host::Harness mHost;
  PluginT& mPlugin;
  std::unique_ptr<ig::IGraphics> mUI;
};

struct FakeRig : EditorRig<FakePlugin>
{
  FakeRig() : EditorRig<FakePlugin>(std::make_unique<FakePlugin>()) {}
};

struct PlugRig : EditorRig<vantrel::Vantrel3>
{
  PlugRig() : EditorRig<vantrel::Vantrel3>(vantrel::host::CreatePlugin(vantrel::host::Format::kVST3)) {}
};

// The normalised values the host was told for paramIdx, in order.
inline std::vector<double> HostValues(const vantrel::host::Harness& host, int paramIdx)
{
  std::vector<double> out;
  for (const auto& [idx, value] : host.ValuesSent())
    if (idx == paramIdx)
      out.push_back(value);
  return out;
}

// Whether the image of a in rect (points) equals that of b pixel for pixel.
inline bool SameImage(ig::IGraphics& a, ig::IGraphics& b, const ig::IRECT& rect)
{
  a.DrawAll();
  b.DrawAll();
  const float scale = a.GetDrawScale();
  for (int py = static_cast<int>(rect.T * scale); py < static_cast<int>(rect.B * scale); ++py)
    for (int px = static_cast<int>(rect.L * scale); px < static_cast<int>(rect.R * scale); ++px)
    {
      ig::IColor ca, cb;
      if (!a.GetPixel(px, py, ca) || !b.GetPixel(px, py, cb) || !(ca == cb))
        return false;
    }
  return true;
}

// A reference context showing only frame of bitmap at rect, drawn straight by the layer.
class FrameReference : public ig::IControl
{
public:
  FrameReference(const ig::IRECT& rect, ig::IBitmap bitmap, int frame)
    : IControl(rect), mBitmap(std::move(bitmap)), mFrame(frame)
  {
  }
  void Draw(ig::IGraphics& g) override { g.DrawBitmap(mBitmap, mRECT, mFrame, nullptr); }

private:
  ig::IBitmap mBitmap;
  int mFrame = 1;
};
} // namespace controltest

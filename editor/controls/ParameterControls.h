#pragma once
// The numeric parameter boxes, the invisible parameter controls and the text read-outs.
#include "platform/igraphics/IControls.h"

namespace vantrel
{
namespace ig = iplug::igraphics;

// A look record that every parameter box copies at construction. The box draws neither
// background nor frame, so none of its values shows on screen.
struct ParameterControlStyle
{
  bool mFirstFlag = true;
  bool mSecondFlag = true;
  bool mDrawFrame = true;
  bool mFourthFlag = false;
  float mRoundness = 0.f;        // corner radius; 0: square corners
  float mFrameThickness = 1.f;
  ig::IColor mFillColor{255, 0, 0, 0};
  ig::IColor mFrameColor{255, 200, 200, 200};
  ig::IText mFirstText = EmptyText();
  ig::IText mSecondText = EmptyText();

  // Empty font name, size 0, all colours 0,0,0,0, centred horizontally, top aligned.
  static ig::IText EmptyText()
  {
    ig::IText t;
    t.mFont.clear();
    t.mSize = 0.f;
    t.mColor = t.mTextEntryBGColor = t.mTextEntryFGColor = ig::COLOR_TRANSPARENT;
    t.mAngle = 0.f;
    t.mAlign = ig::EAlign::kCenter;
    t.mVAlign = ig::EVAlign::kTop;
    return t;
  }
};

inline const ParameterControlStyle DEFAULT_PARAMETER_CONTROL_STYLE{};

// A numeric box showing one parameter's display text; edited by vertical drag, the mouse
// wheel and typed entry (double-click). Ctrl+click returns the parameter to its default.
class IVParameterControlOv : public ig::IKnobControlBase
{
public:
  IVParameterControlOv(const ig::IRECT& bounds, int paramIdx, const ig::IText& text, double gearing);

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const ig::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const ig::IMouseMod& mod, float d) override;
  void Draw(ig::IGraphics& g) override;
  void SetValueFromUserInput(double value, int valIdx = 0) override;

  bool GetMouseDown() const { return mMouseDown; }
  double GetMouseDragValue() const { return mMouseDragValue; }
  double GetGearing() const { return mGearing; }
  const ParameterControlStyle& GetStyle() const { return mStyle; }

  // Wheel steps in normalised units per notch: plain, with Shift (fine) and with Ctrl (coarse).
  static constexpr double kWheelStep = 0.01;
  static constexpr double kWheelStepFine = 0.001;
  static constexpr double kWheelStepCoarse = 0.1;
  // Shift makes a drag this many times finer.
  static constexpr double kFineDragFactor = 10.0;
  // A stepped wheel move is rounded to this many parts of a unit (three decimals).
  static constexpr double kWheelRounding = 1000.0;

private:
  ParameterControlStyle mStyle = DEFAULT_PARAMETER_CONTROL_STYLE;
  int mSavedMouseOverIdx = -1;
};

// An invisible control bound to one parameter: empty bounds, draws nothing, never hit.
class IVParameterControlHiddenOv : public ig::IControl
{
public:
  explicit IVParameterControlHiddenOv(int paramIdx);

  void Draw(ig::IGraphics& /*g*/) override {}
};

// A text read-out whose text is set from outside; a changed text is redrawn at the next frame.
class IVTextControlOv : public ig::ITextControl
{
public:
  IVTextControlOv(const ig::IRECT& bounds, const char* str, const ig::IText& text, const ig::IColor& bgColor,
                  bool setBoundsBasedOnStr = false);

  // Stores str and marks the read-out for redraw, unless it equals the shown text byte for byte.
  void SetStr(const char* str) override;
};
} // namespace vantrel

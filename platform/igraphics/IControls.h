#pragma once
// The framework's base controls that the editor's own controls build on: the bitmap mixin,
// knob and switch bases, the bitmap switch, the text control and the corner resizer.
#include <string>

#include "platform/igraphics/IBitmap.h"
#include "platform/igraphics/IControl.h"

namespace iplug::igraphics
{
// Mixin for a control drawn from a bitmap with one or more frames.
class IBitmapBase
{
public:
  explicit IBitmapBase(const IBitmap& bitmap) : mBitmap(bitmap) {}
  virtual ~IBitmapBase() = default;

  // Connects the mixin to the control it draws for (the control's constructor calls it).
  void AttachIControl(IControl* control) { mControl = control; }
  // Draws the frame of the control's value: with N >= 2 frames, frame
  // int((N - 1) x value + 0.5) + 1 clamped to 1..N, else frame 1; into a frame-sized
  // rectangle centred in the control's bounds, with the control's blend.
  void DrawBitmap(IGraphics& g) const;
  // Reloads the bitmap by name, frame count and orientation at the context's screen scale.
  void OnRescale();
  const IBitmap& GetBitmap() const { return mBitmap; }

protected:
  IBitmap mBitmap;
  IControl* mControl = nullptr;
};

// Base of controls that a drag changes continuously.
class IKnobControlBase : public IControl
{
public:
  IKnobControlBase(const IRECT& bounds, int paramIdx = kNoParameter, EDirection direction = EDirection::Vertical,
                   double gearing = kDefaultGearing);

  // Default: records the drag start value; hides the cursor while mHideCursorOnDrag is set.
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  // Default: the value follows the drag, gearing x the drag area's height for the range.
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;

  static constexpr double kDefaultGearing = 4.0;
  static constexpr double kWheelStep = 0.01;
  static constexpr double kFineFactor = 10.0;

protected:
  bool mHideCursorOnDrag = true;
  EDirection mDirection = EDirection::Vertical;
  double mGearing = kDefaultGearing;
  bool mMouseDown = false;
  double mMouseDragValue = 0.0;
};

// Base of controls that step through a number of states.
class ISwitchControlBase : public IControl
{
public:
  ISwitchControlBase(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction action = nullptr,
                     int numStates = 2);

  // Default: steps the value by one state and wraps, then sends it on.
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnAttached() override;
  int GetNumStates() const { return mNumStates; }
  bool GetMouseDown() const { return mMouseDown; }

protected:
  int mNumStates = 2;
  bool mMouseDown = false;
};

// A switch drawn from a bitmap, one frame per state; built at (x, y) with one frame's size.
// A double-click counts as a second press.
class IBSwitchControl : public ISwitchControlBase, public IBitmapBase
{
public:
  IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);
  IBSwitchControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx = kNoParameter);

  void Draw(IGraphics& g) override { DrawBitmap(g); }
  void OnRescale() override { IBitmapBase::OnRescale(); }
};

// A text shown in the control's bounds with its text style over a background colour. It
// ignores the mouse. SetStr stores the text without marking the control for redraw.
class ITextControl : public IControl
{
public:
  ITextControl(const IRECT& bounds, const char* str = "", const IText& text = DEFAULT_TEXT,
               const IColor& bgColor = COLOR_TRANSPARENT, bool setBoundsBasedOnStr = false);

  void Draw(IGraphics& g) override;
  void OnAttached() override;
  virtual void SetStr(const char* str);
  const char* GetStr() const { return mStr.c_str(); }
  void SetBoundsBasedOnStr();
  const IColor& GetBGColor() const { return mBGColor; }

protected:
  std::string mStr;
  IColor mBGColor = COLOR_TRANSPARENT;
  bool mSetBoundsBasedOnStr = false;
};

// The corner resizer: a square of size points in the bottom-right corner of the editor.
// A press starts the context's resize gesture, a double-click resets the editor to its first
// size at scale 1; over it the diagonal resize cursor shows.
class ICornerResizerControl : public IControl
{
public:
  ICornerResizerControl(const IRECT& graphicsBounds, float size);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  // Moves to the bottom-right corner of the editor's current size in points.
  void OnResize() override;
  // Whether the mouse is over the resizer (its hover flag).
  bool GetMouseOver() const { return mMouseOver; }

protected:
  float mSize = 0.f;
  IRECT mInitialGraphicsBounds;
  bool mMouseOver = false;
  ECursor mPrevCursorType = ECursor::ARROW;
};
} // namespace iplug::igraphics

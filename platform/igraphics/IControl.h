#pragma once
// The base of every editor control: bounds, bound parameters and their normalised values,
// tooltip, text style, visibility, and the mouse, drawing and menu hooks the graphics
// context calls. Controls live on the UI thread; the context that attached them owns them.
#include <functional>
#include <string>
#include <vector>

#include "platform/igraphics/IGraphicsConstants.h"
#include "platform/igraphics/IGraphicsStructs.h"

namespace iplug
{
class IEditorDelegate;
class IParam;
} // namespace iplug

namespace iplug::igraphics
{
class IGraphics;
class IPopupMenu;

class IControl;
using IActionFunction = std::function<void(IControl*)>;

class IControl
{
public:
  // A control bound to one parameter (or kNoParameter) with one value.
  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction action = nullptr);
  // A control with one value per parameter index given.
  IControl(const IRECT& bounds, const std::vector<int>& params, IActionFunction action = nullptr);
  // A control bound to no parameter, with an action function.
  IControl(const IRECT& bounds, IActionFunction action);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // ---- Hooks the graphics context calls (override in a control) ----
  // Default: a right click prompts for the value at the position (the context sends right
  // clicks on controls bound to a parameter to the host's menu first).
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
  virtual void OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
  virtual void OnMouseDrag(float /*x*/, float /*y*/, float /*dX*/, float /*dY*/, const IMouseMod& /*mod*/) {}
  // Default: handled as a press.
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  // d: whole wheel notches, positive away from the user.
  virtual void OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float /*d*/) {}
  // Default: sets the mouse-over flag and marks the control for redraw when it changes.
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  virtual bool OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  virtual bool OnKeyUp(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  // The editor's size changed (its size in points or the draw scale).
  virtual void OnResize() {}
  // The draw scale or the screen scale changed.
  virtual void OnRescale() {}
  // The control was just attached to a context.
  virtual void OnAttached() {}
  // A popup menu that this control opened was closed: menu is the (sub)menu whose item was
  // chosen (its GetChosenItemIdx), or null when the menu was dismissed. Default: sets the
  // bound parameter to the chosen index through SetValueFromUserInput.
  virtual void OnPopupMenuSelection(IPopupMenu* menu, int valIdx);
  // The in-editor text entry this control opened was committed. Default: the parameter
  // parses the text; a valid value goes to SetValueFromUserInput.
  virtual void OnTextEntryCompletion(const char* str, int valIdx);
  virtual void Draw(IGraphics& g) = 0;
  // Whether (x, y) hits the control; default: inside the target rectangle.
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }

  // ---- Values ----
  int NVals() const { return static_cast<int>(mVals.size()); }
  // Parameter bound to value valIdx, or kNoParameter.
  int GetParamIdx(int valIdx = 0) const;
  void SetParamIdx(int paramIdx, int valIdx = 0);
  // The bound parameter of value valIdx through the editor delegate, or null.
  IParam* GetParam(int valIdx = 0) const;
  // Normalised value valIdx (0 when out of range).
  double GetValue(int valIdx = 0) const;
  // Stores a normalised value (no clamping, no redraw, nothing sent). kNoValIdx: every value.
  virtual void SetValue(double value, int valIdx = 0);
  // A value from the delegate (the parameter changed elsewhere): stores it and marks the
  // control for redraw when it differs; nothing is sent.
  virtual void SetValueFromDelegate(double value, int valIdx = 0);
  // A value the user typed or chose: stores it and sends it on (SetDirty(true, valIdx)).
  virtual void SetValueFromUserInput(double value, int valIdx = 0);
  // Sets the bound parameter(s) to the default and sends it on. kNoValIdx: every value.
  virtual void SetValueToDefault(int valIdx = kNoValIdx);
  // Which value a position addresses; controls with one value answer 0.
  virtual int GetValIdxForPos(float /*x*/, float /*y*/) const { return NVals() > 1 ? kNoValIdx : 0; }

  // ---- Redraw and user edits ----
  // Clamps the values into 0..1 and marks the control for redraw. With triggerAction the
  // bound parameter of valIdx (kNoValIdx: of every value) is sent as a user edit through the
  // delegate (the host is informed, then OnParamChange runs with kSourceUI), other controls
  // bound to it follow, and the action function runs.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  virtual void SetClean() { mDirty = false; }
  virtual bool IsDirty() const { return mDirty; }

  // ---- Look and state ----
  const IRECT& GetRECT() const { return mRECT; }
  void SetRECT(const IRECT& bounds) { mRECT = bounds; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  void SetTargetRECT(const IRECT& bounds) { mTargetRECT = bounds; }
  void SetTargetAndDrawRECTs(const IRECT& bounds) { mRECT = mTargetRECT = bounds; }
  virtual void Hide(bool hide);
  bool IsHidden() const { return mHide; }
  virtual void SetDisabled(bool disable);
  bool IsDisabled() const { return mDisabled; }
  void SetTooltip(const char* tooltip) { mTooltip = tooltip ? tooltip : ""; }
  const char* GetTooltip() const { return mTooltip.c_str(); }
  const IText& GetText() const { return mText; }
  virtual void SetText(const IText& text) { mText = text; }
  const IBlend& GetBlend() const { return mBlend; }
  void SetBlend(const IBlend& blend) { mBlend = blend; }
  int GetTag() const { return mTag; }
  void SetTag(int tag) { mTag = tag; }
  bool GetMouseIsOver() const { return mMouseIsOver; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  // Deliver a double-click as a second press.
  void SetDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
  bool GetDblAsSingleClick() const { return mDblAsSingleClick; }
  // Switches the control's value prompt (text entry or value menu) off or on.
  void DisablePrompt(bool disable) { mDisablePrompt = disable; }
  bool GetPromptDisabled() const { return mDisablePrompt; }
  void SetWantsMultiTouch(bool wants) { mWantsMultiTouch = wants; }
  bool GetWantsMultiTouch() const { return mWantsMultiTouch; }
  void SetActionFunction(IActionFunction action) { mActionFunc = std::move(action); }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }

  // Opens the value prompt for valIdx over the control (or over bounds): a menu of the
  // display texts for enumerations and stepped parameters with texts, the in-editor text
  // entry otherwise. Nothing when the prompt is disabled or no parameter is bound.
  void PromptUserInput(int valIdx = 0);
  void PromptUserInput(const IRECT& bounds, int valIdx = 0);

  // ---- Context ----
  // The context the control is attached to (null before).
  IGraphics* GetUI() const { return mGraphics; }
  IEditorDelegate* GetDelegate() const { return mDelegate; }
  // Called by the context on attaching.
  void SetGraphics(IGraphics* graphics);

protected:
  IRECT mRECT;
  IRECT mTargetRECT;
  IText mText;
  IBlend mBlend;
  std::string mTooltip;
  int mTag = kNoTag;
  bool mDirty = true;
  bool mHide = false;
  bool mDisabled = false;
  bool mMouseIsOver = false;
  bool mIgnoreMouse = false;
  bool mDblAsSingleClick = false;
  bool mDisablePrompt = true;
  bool mWantsMultiTouch = false;
  IActionFunction mActionFunc;

private:
  struct ParamValue
  {
    int mParamIdx = kNoParameter;
    double mValue = 0.0;
  };

  std::vector<ParamValue> mVals;
  IGraphics* mGraphics = nullptr;
  IEditorDelegate* mDelegate = nullptr;
};
} // namespace iplug::igraphics

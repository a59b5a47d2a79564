#pragma once
#include <string>

#include "platform/iplug/IPlugEditorDelegate.h"

// The editor's entry points and the text records the plug-in keeps for it. The drawing itself
// arrives with the graphics layer; until then no graphics context can be made.
namespace vantrel
{
// A colour as alpha, red, green, blue, each 0 .. 255.
struct IColor
{
  int A = 255;
  int R = 0;
  int G = 0;
  int B = 0;
};

enum class TextAlign
{
  kNear = 0,
  kCenter = 1,
  kFar = 2,
};

enum class TextVAlign
{
  kTop = 0,
  kMiddle = 1,
  kBottom = 2,
};

// A text style: font, size, colours, angle and alignment.
struct TextStyle
{
  std::string mFont;
  double mSize = 0.0;
  IColor mColor{0, 0, 0, 0};
  IColor mTextEntryBGColor{0, 0, 0, 0};
  IColor mTextEntryFGColor{0, 0, 0, 0};
  double mAngle = 0.0;
  TextAlign mAlign = TextAlign::kCenter;
  TextVAlign mVAlign = TextVAlign::kTop;
};

// Creates the editor's graphics context for delegate at drawScale; null when none can be made.
iplug::igraphics::IGraphics* MakeEditorGraphics(iplug::IEditorDelegate& delegate, float drawScale);
// Attaches the controls to a new graphics context.
void LayoutUI(iplug::IEditorDelegate& delegate, iplug::igraphics::IGraphics* graphics);
} // namespace vantrel

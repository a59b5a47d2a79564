#pragma once
// Plain records of the graphics layer: colours, text styles, rectangles, mouse modifiers,
// blends and key presses. Header-only, so the plug-in may hold a text style without linking
// the drawing code.
#include <algorithm>
#include <cmath>
#include <string>

namespace iplug::igraphics
{
// A colour as alpha, red, green, blue, each 0 .. 255.
struct IColor
{
  int A = 255;
  int R = 0;
  int G = 0;
  int B = 0;

  constexpr bool operator==(const IColor&) const = default;
};

inline constexpr IColor COLOR_TRANSPARENT{0, 0, 0, 0};
inline constexpr IColor COLOR_BLACK{255, 0, 0, 0};
inline constexpr IColor COLOR_WHITE{255, 255, 255, 255};
inline constexpr IColor COLOR_GRAY{255, 127, 127, 127};
inline constexpr IColor COLOR_LIGHT_GRAY{255, 240, 240, 240};
inline constexpr IColor COLOR_DARK_GRAY{255, 70, 70, 70};

// Horizontal text alignment.
enum class EAlign
{
  kNear = 0,    // left
  kCenter = 1,
  kFar = 2,     // right
};

// Vertical text alignment.
enum class EVAlign
{
  kTop = 0,
  kMiddle = 1,
  kBottom = 2,
};

// Longest registered font name, without the terminating zero.
inline constexpr int kMaxFontNameBytes = 63;
// Name of the framework's default font (registered by the layout).
inline constexpr const char* kDefaultFontName = "Roboto-Regular";
inline constexpr float kDefaultTextSize = 14.f;

// A text style: font, size in points, colours, angle and alignment.
struct IText
{
  std::string mFont = kDefaultFontName;  // registered font name; only the first 63 bytes count
  float mSize = kDefaultTextSize;
  IColor mColor = COLOR_BLACK;
  IColor mTextEntryBGColor = COLOR_WHITE;
  IColor mTextEntryFGColor = COLOR_BLACK;
  float mAngle = 0.f;                    // degrees, clockwise
  EAlign mAlign = EAlign::kCenter;
  EVAlign mVAlign = EVAlign::kMiddle;
};

// The framework's default text style (the in-editor popup menus use it).
inline const IText DEFAULT_TEXT{};

// A rectangle in points: left, top, right, bottom. (x, y) is inside when L <= x < R and
// T <= y < B, so an empty rectangle contains nothing.
struct IRECT
{
  float L = 0.f;
  float T = 0.f;
  float R = 0.f;
  float B = 0.f;

  constexpr IRECT() = default;
  constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

  constexpr bool operator==(const IRECT&) const = default;

  constexpr float W() const { return R - L; }
  constexpr float H() const { return B - T; }
  constexpr float MW() const { return 0.5f * (L + R); }
  constexpr float MH() const { return 0.5f * (T + B); }
  constexpr bool Empty() const { return !(R > L && B > T); }
  constexpr bool Contains(float x, float y) const { return !Empty() && x >= L && x < R && y >= T && y < B; }
  constexpr bool Intersects(const IRECT& o) const
  {
    return !Empty() && !o.Empty() && L < o.R && o.L < R && T < o.B && o.T < B;
  }
  // Smallest rectangle holding both; an empty one is ignored.
  constexpr IRECT Union(const IRECT& o) const
  {
    if (Empty())
      return o;
    if (o.Empty())
      return *this;
    return {std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B)};
  }
  constexpr IRECT Intersect(const IRECT& o) const
  {
    if (!Intersects(o))
      return {};
    return {std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B)};
  }
  constexpr IRECT GetTranslated(float x, float y) const { return {L + x, T + y, R + x, B + y}; }
  constexpr IRECT GetScaled(float scale) const { return {L * scale, T * scale, R * scale, B * scale}; }
  constexpr IRECT GetPadded(float pad) const { return {L - pad, T - pad, R + pad, B + pad}; }
  // A w x h rectangle centred in this one.
  constexpr IRECT GetCentredInside(float w, float h) const
  {
    const float l = MW() - 0.5f * w;
    const float t = MH() - 0.5f * h;
    return {l, t, l + w, t + h};
  }
  // The smallest rectangle of whole pixels at scale that covers this one, in points.
  IRECT GetPixelAligned(float scale) const
  {
    return {std::floor(L * scale) / scale, std::floor(T * scale) / scale, std::ceil(R * scale) / scale,
            std::ceil(B * scale) / scale};
  }
};

// Mouse and keyboard modifiers reported with each mouse event.
struct IMouseMod
{
  bool L = false;  // left button
  bool R = false;  // right button
  bool S = false;  // Shift
  bool C = false;  // Ctrl (the Control key)
  bool A = false;  // Alt
  long touchID = 0;
  float touchRadius = 0.f;

  constexpr bool operator==(const IMouseMod&) const = default;
};

// How a drawing is combined with what lies beneath: normal "over" with a weight (opacity).
enum class EBlend
{
  Default = 0,  // source over
  Add,
};

struct IBlend
{
  EBlend mMethod = EBlend::Default;
  float mWeight = 1.f;  // 0 .. 1
};

// A key press from the host's editor view: the UTF-8 text it types (empty for keys that
// type nothing), a virtual key code and the modifiers.
struct IKeyPress
{
  std::string utf8;
  int VK = 0;
  bool S = false;
  bool C = false;
  bool A = false;
};

// Virtual key codes the graphics layer reacts to (the others are passed on as typed).
enum EVirtualKey
{
  kVK_NONE = 0,
  kVK_BACK = 0x08,
  kVK_TAB = 0x09,
  kVK_RETURN = 0x0D,
  kVK_ESCAPE = 0x1B,
  kVK_LEFT = 0x25,
  kVK_UP = 0x26,
  kVK_RIGHT = 0x27,
  kVK_DOWN = 0x28,
  kVK_DELETE = 0x2E,
};
} // namespace iplug::igraphics

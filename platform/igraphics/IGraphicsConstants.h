#pragma once
// Constants and small enumerations of the graphics layer.

namespace iplug::igraphics
{
// "None" for a control's parameter index, value index and tag.
inline constexpr int kNoParameter = -1;
inline constexpr int kNoValIdx = -1;
inline constexpr int kNoTag = -1;

// Resolution of the embedded bitmaps: every image holds twice its size in points.
inline constexpr int kBitmapResourceScale = 2;

// Default limits of the draw scale until the plug-in sets its own.
inline constexpr float kDefaultMinDrawScale = 0.5f;
inline constexpr float kDefaultMaxDrawScale = 4.f;

// Two presses count as a double-click within this time and distance (window pixels).
inline constexpr int kDoubleClickMs = 400;
inline constexpr int kDoubleClickSlopPixels = 4;

// Which way a drag moves a knob-like control.
enum class EDirection
{
  Vertical = 0,
  Horizontal = 1,
};

// What dragging the corner resizer changes: the draw scale or the window size in points.
enum class EUIResizerMode
{
  Scale = 0,
  Size = 1,
};

// Mouse cursors the layer can show.
enum class ECursor
{
  ARROW = 0,
  IBEAM,
  WAIT,
  CROSS,
  UPARROW,
  SIZENWSE,
  SIZENESW,
  SIZEWE,
  SIZENS,
  SIZEALL,
  INO,
  HAND,
  APPSTARTING,
  HELP,
};

// Buttons of a message box (the Win32 values).
enum EMsgBoxType
{
  kMB_OK = 0,
  kMB_OKCANCEL = 1,
  kMB_ABORTRETRYIGNORE = 2,
  kMB_YESNOCANCEL = 3,
  kMB_YESNO = 4,
  kMB_RETRYCANCEL = 5,
};

// The button that closed a message box; kNoResult when no box could be shown.
enum EMsgBoxResult
{
  kNoResult = 0,
  kOK = 1,
  kCANCEL = 2,
  kABORT = 3,
  kRETRY = 4,
  kIGNORE = 5,
  kYES = 6,
  kNO = 7,
};

// A file dialog opens a file or chooses where to save one.
enum class EFileAction
{
  Open = 0,
  Save = 1,
};
} // namespace iplug::igraphics

/*
 * Implements the in-editor message box and file chooser. Opening fills the dialog's state and
 * calls Layout, which places the centred panel, the buttons, the name field and the list from the
 * editor size. The mouse, wheel, key and idle handlers then change the selection, the typed name
 * or the first shown row (mFirst), and Draw paints from that state. RowsShown, Scrolls and the row
 * and scroll-row rectangles are all derived from mPanel and mFirst, so Layout must run before them
 * and again on each resize. Accept and Cancel end in Finish, which hides the control and hands the
 * result to the stored callback.
 */
#include "platform/igraphics/IModalDialogControl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/igraphics/IGraphics.h"

namespace iplug::igraphics
{
namespace
{
constexpr IColor kShadeColor{150, 0, 0, 0};
constexpr IColor kPanelColor{255, 45, 45, 48};
constexpr IColor kFrameColor{255, 110, 110, 115};
constexpr IColor kCaptionColor{255, 60, 60, 66};
constexpr IColor kTextColor{255, 225, 225, 225};
constexpr IColor kDimTextColor{255, 120, 120, 120};
constexpr IColor kSelectColor{255, 80, 80, 92};
constexpr IColor kListColor{255, 35, 35, 38};
constexpr IColor kButtonColor{255, 70, 70, 78};
constexpr IColor kScrollRowColor{255, 55, 55, 60};
constexpr float kMargin = 8.f;
constexpr float kMaxPanelWidth = 440.f;
constexpr float kMaxChooserHeight = 360.f;
constexpr float kCaptionHeight = 24.f;
constexpr float kNameRowHeight = 26.f;
constexpr float kButtonRowHeight = 34.f;
constexpr float kButtonWidth = 80.f;
constexpr float kButtonHeight = 24.f;
constexpr float kTextPad = 10.f;
constexpr float kTextSize = 13.f;
constexpr float kArrowSize = 4.f;

// True when name ends in a dot and ext, letter case aside; an empty ext matches every name. The
// name must be longer than the suffix, so a file named exactly ".wav" does not count for "wav".
bool EndsWithExtension(const std::string& name, const std::string& ext)
{
  if (ext.empty())
    return true;
  const std::string suffix = "." + ext;
  if (name.size() <= suffix.size())
    return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

// Splits at each newline without keeping it. Empty text gives no lines and a final newline adds
// none: "a\n\nb" gives "a", "", "b", while "a\n" gives only "a".
std::vector<std::string> SplitLines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size())
  {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}
} // namespace

// Starts hidden with an empty rectangle; Layout gives it the editor's size when a dialog opens.
IModalDialogControl::IModalDialogControl()
  : IControl(IRECT())
{
  mHide = true;
  mText.mSize = kTextSize;
}

void IModalDialogControl::OpenMessage(const std::string& caption, const std::string& text, DoneFunc done)
{
  mMode = EMode::Message;
  mCaption = caption;
  mLines = SplitLines(text);
  // No files, so the row and scroll helpers see an empty list in message mode.
  mFiles.clear();
  mDone = std::move(done);
  mOpen = true;
  // Layout runs before the control is shown, so the first Draw already uses the new panel.
  Layout();
  Hide(false);
  SetDirty(false);
}

void IModalDialogControl::OpenChooser(EFileAction action, const std::string& folder, const std::string& ext,
                                      DoneFunc done)
{
  mMode = action == EFileAction::Save ? EMode::Save : EMode::Open;
  mCaption = mMode == EMode::Save ? "Save" : "Open";
  mLines.clear();
  mFolder = folder;
  mExt = ext;
  mFiles.clear();
  std::error_code ec;
  // A folder that cannot be read gives an empty list; an error while stepping or while checking an
  // entry sets ec and ends the listing with the files found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && EndsWithExtension(name, ext))
      mFiles.push_back(name);
  }
  // Byte order, so upper-case names sort before lower-case ones.
  std::sort(mFiles.begin(), mFiles.end());
  // Selection and scroll are reset before Layout, which clamps mFirst against the new list.
  mSelected = -1;
  mFirst = 0;
  mHoverScroll = 0;
  mName.clear();
  mDone = std::move(done);
  mOpen = true;
  Layout();
  Hide(false);
  SetDirty(false);
}

void IModalDialogControl::OnResize()
{
  if (mOpen)
    Layout();
}

void IModalDialogControl::Layout()
{
  const IGraphics* g = GetUI();
  // Without an IGraphics the editor is taken as just large enough for the widest panel and the
  // tallest chooser plus margins.
  const float w = g ? static_cast<float>(g->Width()) : kMaxPanelWidth + 2.f * kMargin;
  const float h = g ? static_cast<float>(g->Height()) : kMaxChooserHeight + 2.f * kMargin;
  // Editor width less two margins, at most 440 and at least room for two buttons (184): an editor
  // 300 wide gives 284, one 150 wide still gives 184, and the panel then starts at 0.
  const float panelW = std::max(std::min(w - 2.f * kMargin, kMaxPanelWidth), 2.f * kButtonWidth + 3.f * kMargin);
  float panelH = 0.f;
  // A message box grows with its text: three lines give 24 + 8 + 48 + 34 = 114 points; a chooser
  // asks for 360.
  if (mMode == EMode::Message)
    panelH = kCaptionHeight + kMargin + static_cast<float>(mLines.size()) * kLineHeight + kButtonRowHeight;
  else
    panelH = kMaxChooserHeight;
  panelH = std::min(panelH, h - 2.f * kMargin);
  // The smallest chooser holds the caption, the buttons, both scroll rows and one file row: 106
  // points, 132 for Save with its name row. This minimum can exceed the editor height, while a
  // message box is only cut to fit.
  const float minH = kCaptionHeight + kButtonRowHeight + 2.f * kScrollRowHeight + kRowHeight +
                     (mMode == EMode::Save ? kNameRowHeight : 0.f);
  if (mMode != EMode::Message)
    panelH = std::max(panelH, minH);
  const float l = std::max(0.f, 0.5f * (w - panelW));
  const float t = std::max(0.f, 0.5f * (h - panelH));
  mPanel = IRECT(l, t, l + panelW, t + panelH);
  // Buttons are centred vertically in the bottom row, 5 points below its top.
  const float buttonsTop = mPanel.B - kButtonRowHeight + 0.5f * (kButtonRowHeight - kButtonHeight);
  mOKRect = IRECT(mPanel.R - kMargin - kButtonWidth, buttonsTop, mPanel.R - kMargin, buttonsTop + kButtonHeight);
  // A message box has no Cancel; its empty rectangle takes no click and is not drawn.
  mCancelRect = mMode == EMode::Message
                  ? IRECT()
                  : IRECT(mOKRect.L - kMargin - kButtonWidth, buttonsTop, mOKRect.L - kMargin, mOKRect.B);
  float top = mPanel.T + kCaptionHeight;
  mNameRect = IRECT();
  if (mMode == EMode::Save)
  {
    mNameRect = IRECT(mPanel.L + kMargin, top + 2.f, mPanel.R - kMargin, top + kNameRowHeight - 2.f);
    top += kNameRowHeight;
  }
  mListRect = IRECT(mPanel.L + kMargin, top, mPanel.R - kMargin, mPanel.B - kButtonRowHeight);
  // Scrolls reads mPanel, so it must follow the panel assignment above; the list then shrinks to
  // leave room for both scroll rows.
  if (mMode != EMode::Message && Scrolls())
    mListRect = IRECT(mListRect.L, mListRect.T + kScrollRowHeight, mListRect.R, mListRect.B - kScrollRowHeight);
  // Keeps the list filled after a resize or a new list: with 20 files and 13 rows shown, mFirst is
  // held to 0 .. 7.
  mFirst = std::clamp(mFirst, 0, std::max(0, static_cast<int>(mFiles.size()) - RowsShown()));
  // The control covers the whole editor: clicks outside the box are taken and ignored.
  SetTargetAndDrawRECTs(IRECT(0.f, 0.f, w, h));
}

// Counts rows from the panel, not from mListRect. An Open chooser 360 high has 360 - 24 - 34 = 302
// points, 15 rows; with more than 15 files the two scroll rows take 28, leaving floor(274 / 20) =
// 13. Never less than 1.
int IModalDialogControl::RowsShown() const
{
  float top = mPanel.T + kCaptionHeight + (mMode == EMode::Save ? kNameRowHeight : 0.f);
  const float room = mPanel.B - kButtonRowHeight - top;
  const int all = std::max(1, static_cast<int>(std::floor(room / kRowHeight)));
  if (static_cast<int>(mFiles.size()) <= all)
    return all;
  return std::max(1, static_cast<int>(std::floor((room - 2.f * kScrollRowHeight) / kRowHeight)));
}

// Empty for a message box, an index past the list or a row scrolled out of view, so hit tests and
// Draw can stop on it.
IRECT IModalDialogControl::GetRowRect(int index) const
{
  if (mMode == EMode::Message || index < mFirst || index >= static_cast<int>(mFiles.size()) ||
      index >= mFirst + RowsShown())
    return {};
  const float top = mListRect.T + static_cast<float>(index - mFirst) * kRowHeight;
  return {mListRect.L, top, mListRect.R, top + kRowHeight};
}

IRECT IModalDialogControl::GetScrollUpRect() const
{
  if (mMode == EMode::Message || !Scrolls())
    return {};
  return {mListRect.L, mListRect.T - kScrollRowHeight, mListRect.R, mListRect.T};
}

IRECT IModalDialogControl::GetScrollDownRect() const
{
  if (mMode == EMode::Message || !Scrolls())
    return {};
  // The down row sits right under the last whole row rather than at mListRect.B, so any leftover
  // part row lies below it: 13 rows put it 260 points below the list top.
  const float top = mListRect.T + static_cast<float>(RowsShown()) * kRowHeight;
  return {mListRect.L, top, mListRect.R, top + kScrollRowHeight};
}

// Clamps the new first row to 0 .. files - rows shown; returns false and skips the redraw when
// that changes nothing, which ends hovered scrolling at either end.
bool IModalDialogControl::ScrollBy(int steps)
{
  const int last = std::max(0, static_cast<int>(mFiles.size()) - RowsShown());
  const int first = std::clamp(mFirst + steps, 0, last);
  if (first == mFirst)
    return false;
  mFirst = first;
  SetDirty(false);
  return true;
}

void IModalDialogControl::Select(int index)
{
  // An index outside the list is ignored, so Up on the first file or Down on the last leaves
  // everything as it is.
  if (index < 0 || index >= static_cast<int>(mFiles.size()))
    return;
  mSelected = index;
  // Scrolls only as far as needed: with mFirst 0 and 13 rows, selecting index 13 scrolls by 13 -
  // 13 + 1 = 1, making it the bottom row.
  if (index < mFirst)
    ScrollBy(index - mFirst);
  else if (index >= mFirst + RowsShown())
    ScrollBy(index - (mFirst + RowsShown()) + 1);
  // Save copies the file name without its extension into the name field: "kick.wav" gives "kick".
  if (mMode == EMode::Save)
    mName = std::filesystem::path(mFiles[static_cast<size_t>(index)]).stem().string();
  SetDirty(false);
}

void IModalDialogControl::Accept()
{
  if (!mOpen)
    return;
  if (mMode == EMode::Message)
  {
    Finish({});
    return;
  }
  std::string file;
  // Open needs a selection and Save a name; without one nothing happens and the dialog stays open.
  if (mMode == EMode::Open && mSelected >= 0)
    file = mFiles[static_cast<size_t>(mSelected)];
  else if (mMode == EMode::Save)
    file = std::filesystem::path(mName).filename().string();  // stays in the listed folder
  // filename() turns "../x" into "x"; a name ending in a slash leaves it empty and, like "." and
  // "..", is refused.
  if (file.empty() || file == "." || file == "..")
    return;
  Finish((std::filesystem::path(mFolder) / file).string());
}

void IModalDialogControl::Cancel()
{
  if (mOpen)
    Finish({});
}

void IModalDialogControl::Finish(const std::string& result)
{
  mOpen = false;
  mHoverScroll = 0;
  Hide(true);
  SetDirty(false);
  // The callback is moved out and mDone cleared before the call, since a moved-from std::function
  // holds no defined value; the callback may then open another dialog and store its own callback
  // without replacing the one running.
  DoneFunc done = std::move(mDone);
  mDone = nullptr;
  if (done)
    done(result);
}

void IModalDialogControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/)
{
  if (!mOpen)
    return;
  // Tested in this order: OK, Cancel, the scroll rows, then the visible file rows; a click
  // anywhere else is taken and ignored.
  if (mOKRect.Contains(x, y))
  {
    Accept();
    return;
  }
  if (mCancelRect.Contains(x, y))
  {
    Cancel();
    return;
  }
  if (GetScrollUpRect().Contains(x, y))
  {
    ScrollBy(-1);
    return;
  }
  if (GetScrollDownRect().Contains(x, y))
  {
    ScrollBy(1);
    return;
  }
  // Rows past the view have empty rectangles, which contain no point.
  for (int i = mFirst; i < static_cast<int>(mFiles.size()); ++i)
    if (GetRowRect(i).Contains(x, y))
    {
      Select(i);
      return;
    }
}

void IModalDialogControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  // Remembers the hovered scroll row, -1 up, 1 down, 0 none; OnIdleTick steps in that direction.
  mHoverScroll = GetScrollUpRect().Contains(x, y) ? -1 : GetScrollDownRect().Contains(x, y) ? 1 : 0;
  IControl::OnMouseOver(x, y, mod);
}

void IModalDialogControl::OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float d)
{
  if (!mOpen || d == 0.f)
    return;
  // A positive turn scrolls toward the first file, three rows per unit: d = 1 gives -3. A small
  // turn that rounds to zero, such as d = 0.1, still moves one row.
  const int steps = static_cast<int>(std::lround(-d * kWheelRows));
  ScrollBy(steps != 0 ? steps : (d > 0.f ? -1 : 1));
}

bool IModalDialogControl::OnIdleTick()
{
  // Steps only while open and hovering a scroll row, and returns true only when the list really
  // moved.
  return mOpen && mHoverScroll != 0 && ScrollBy(mHoverScroll);
}

bool IModalDialogControl::OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& key)
{
  if (!mOpen)
    return false;
  // Every key returns true while open, so none reaches the controls underneath.
  switch (key.VK)
  {
    case kVK_RETURN: Accept(); return true;
    // Escape ends a message box through Accept and a chooser through Cancel.
    case kVK_ESCAPE: mMode == EMode::Message ? Accept() : Cancel(); return true;
    // With nothing selected, Up and Down both select the first file.
    case kVK_UP: Select(mSelected < 0 ? 0 : mSelected - 1); return true;
    case kVK_DOWN: Select(mSelected < 0 ? 0 : mSelected + 1); return true;
    case kVK_BACK:
      if (mMode == EMode::Save && !mName.empty())
      {
        // Removes the last character, a whole UTF-8 sequence.
        size_t n = mName.size() - 1;
        // Steps back over continuation bytes (10xxxxxx): for "é", bytes C3 A9, n goes from 1 to 0
        // and both bytes are erased.
        while (n > 0 && (static_cast<unsigned char>(mName[n]) & 0xC0) == 0x80)
          --n;
        mName.erase(n);
        SetDirty(false);
      }
      return true;
    default: break;
  }
  // Text counts only when its first byte is at least 0x20 and not DEL, with Ctrl up; the lead byte
  // of a multi-byte character is 0x80 or more and passes.
  const bool printable = !key.utf8.empty() && static_cast<unsigned char>(key.utf8[0]) >= 0x20 &&
                         key.utf8[0] != 0x7F && !key.C;
  // Only Save takes text, and a key that would pass 255 bytes is dropped whole, never cut.
  if (mMode == EMode::Save && printable && mName.size() + key.utf8.size() <= kMaxNameBytes)
  {
    mName += key.utf8;
    SetDirty(false);
  }
  return true;
}

void IModalDialogControl::Draw(IGraphics& g)
{
  if (!mOpen)
    return;
  // The shade covers the whole editor behind the panel.
  g.FillRect(kShadeColor, mRECT);
  g.FillRect(kPanelColor, mPanel);
  g.DrawRect(kFrameColor, mPanel);
  IText style = mText;
  style.mAlign = EAlign::kNear;
  style.mVAlign = EVAlign::kMiddle;
  style.mColor = kTextColor;
  const IRECT caption(mPanel.L, mPanel.T, mPanel.R, mPanel.T + kCaptionHeight);
  g.FillRect(kCaptionColor, caption);
  g.DrawText(style, mCaption.c_str(), IRECT(caption.L + kTextPad, caption.T, caption.R - kTextPad, caption.B));

  if (mMode == EMode::Message)
  {
    float top = caption.B + 0.5f * kMargin;
    for (const std::string& line : mLines)
    {
      // Lines stop before reaching the button row; the half point allows for rounding in the sums.
      if (top + kLineHeight > mPanel.B - kButtonRowHeight + 0.5f)
        break;
      g.DrawText(style, line.c_str(), IRECT(mPanel.L + kTextPad, top, mPanel.R - kTextPad, top + kLineHeight));
      top += kLineHeight;
    }
  }
  else
  {
    if (mMode == EMode::Save)
    {
      g.FillRect(kListColor, mNameRect);
      g.DrawRect(kFrameColor, mNameRect);
      IText nameStyle = style;
      nameStyle.mColor = mName.empty() ? kDimTextColor : kTextColor;
      g.DrawText(nameStyle, mName.empty() ? "File name" : mName.c_str(),
                 IRECT(mNameRect.L + kTextPad * 0.5f, mNameRect.T, mNameRect.R, mNameRect.B));
    }
    // The list background also covers the scroll rows when they are shown.
    const IRECT listArea(mListRect.L, GetScrollUpRect().Empty() ? mListRect.T : GetScrollUpRect().T, mListRect.R,
                         GetScrollDownRect().Empty() ? mListRect.B : GetScrollDownRect().B);
    g.FillRect(kListColor, listArea);
    if (mFiles.empty())
    {
      IText dim = style;
      dim.mColor = kDimTextColor;
      g.DrawText(dim, "No files", IRECT(mListRect.L + kTextPad, mListRect.T, mListRect.R, mListRect.T + kRowHeight));
    }
    for (int i = mFirst; i < static_cast<int>(mFiles.size()); ++i)
    {
      const IRECT row = GetRowRect(i);
      // The first empty row is the first one out of view.
      if (row.Empty())
        break;
      if (i == mSelected)
        g.FillRect(kSelectColor, row);
      g.DrawText(style, mFiles[static_cast<size_t>(i)].c_str(), IRECT(row.L + kTextPad, row.T, row.R, row.B));
    }
    if (Scrolls())
    {
      const IRECT up = GetScrollUpRect();
      const IRECT down = GetScrollDownRect();
      g.FillRect(kScrollRowColor, up);
      g.FillRect(kScrollRowColor, down);
      const float s = kArrowSize;
      // Each arrow shows only while the list can move that way; the up triangle points up, the
      // down one down.
      if (mFirst > 0)
        g.FillTriangle(kTextColor, up.MW() - s, up.MH() + s * 0.5f, up.MW() + s, up.MH() + s * 0.5f, up.MW(),
                       up.MH() - s * 0.5f);
      if (mFirst + RowsShown() < static_cast<int>(mFiles.size()))
        g.FillTriangle(kTextColor, down.MW() - s, down.MH() - s * 0.5f, down.MW() + s, down.MH() - s * 0.5f,
                       down.MW(), down.MH() + s * 0.5f);
    }
  }
  IText buttonStyle = style;
  buttonStyle.mAlign = EAlign::kCenter;
  g.FillRect(kButtonColor, mOKRect);
  g.DrawRect(kFrameColor, mOKRect);
  g.DrawText(buttonStyle, "OK", mOKRect);
  if (!mCancelRect.Empty())
  {
    g.FillRect(kButtonColor, mCancelRect);
    g.DrawRect(kFrameColor, mCancelRect);
    g.DrawText(buttonStyle, "Cancel", mCancelRect);
  }
}
} // namespace iplug::igraphics

/*
 * Holds a one-line text edit drawn over a rectangle. CreateTextEntry places and shows it with a
 * start text, and keys then edit mEditText. CommitEdit or DismissEdit hides it and tells the
 * graphics context either the text or that the entry was cleared. mActive gates drawing, key
 * handling and both closings, so a second close does nothing.
 */
#include "platform/igraphics/ITextEntryControl.h"

#include "platform/igraphics/IGraphics.h"

namespace iplug::igraphics
{
namespace
{
constexpr float kCaretWidth = 1.f;
constexpr float kCaretGap = 1.f;

// Removes the last UTF-8 character (with its continuation bytes).
void PopUtf8Char(std::string& s)
{
  while (!s.empty())
  {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80)
      break;
  }
}
} // namespace

ITextEntryControl::ITextEntryControl()
  : IControl(IRECT())
{
  mHide = true;
}

void ITextEntryControl::Draw(IGraphics& g)
{
  if (!mActive)
    return;
  g.FillRect(mText.mTextEntryBGColor, mRECT);
  IText style = mText;
  style.mColor = mText.mTextEntryFGColor;
  g.DrawText(style, mEditText.c_str(), mRECT);
  IRECT measured = mRECT;
  g.MeasureText(style, mEditText.c_str(), measured);
  // The caret sits one unit after the measured text, or at the box's middle when the text is
  // empty.
  const float x = mEditText.empty() ? mRECT.MW() : measured.R + kCaretGap;
  g.FillRect(mText.mTextEntryFGColor, IRECT(x, mRECT.MH() - 0.5f * mText.mSize, x + kCaretWidth,
                                            mRECT.MH() + 0.5f * mText.mSize));
}

void ITextEntryControl::OnMouseDown(float /*x*/, float /*y*/, const IMouseMod& /*mod*/)
{
  // A click inside the entry keeps it open; the context commits on a click outside.
}

bool ITextEntryControl::OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& key)
{
  if (!mActive)
    return false;
  switch (key.VK)
  {
    case kVK_RETURN:
      CommitEdit();
      return true;
    case kVK_ESCAPE:
      DismissEdit();
      return true;
    case kVK_BACK:
      PopUtf8Char(mEditText);
      SetDirty(false);
      return true;
    default:
      break;
  }
  // Chords with Control and control characters (below 0x20, and 0x7F) are not inserted. A key
  // whose bytes would pass kMaxEditBytes is dropped whole, so no multibyte character is split by
  // typing.
  const bool printable = !key.utf8.empty() && static_cast<unsigned char>(key.utf8[0]) >= 0x20 &&
                         key.utf8[0] != 0x7F && !key.C;
  if (printable && mEditText.size() + key.utf8.size() <= kMaxEditBytes)
  {
    mEditText += key.utf8;
    SetDirty(false);
  }
  return true;
}

void ITextEntryControl::CreateTextEntry(const IRECT& bounds, const IText& text, const char* str)
{
  SetTargetAndDrawRECTs(bounds);
  mText = text;
  mEditText.clear();
  SetEditText(str);
  mActive = true;
  Hide(false);
  SetDirty(false);
}

void ITextEntryControl::SetEditText(const char* str)
{
  mEditText = str ? str : "";
  // The start text is cut to kMaxEditBytes, the same limit typing keeps.
  if (mEditText.size() > kMaxEditBytes)
    mEditText.resize(kMaxEditBytes);
  SetDirty(false);
}

void ITextEntryControl::CommitEdit()
{
  if (!mActive)
    return;
  mActive = false;
  Hide(true);
  // The copy keeps the pointer handed on valid even if the call changes mEditText.
  const std::string text = mEditText;
  if (GetUI())
    GetUI()->SetControlValueAfterTextEdit(text.c_str());
}

void ITextEntryControl::DismissEdit()
{
  if (!mActive)
    return;
  mActive = false;
  Hide(true);
  if (GetUI())
    GetUI()->ClearInTextEntryControl();
}
} // namespace iplug::igraphics

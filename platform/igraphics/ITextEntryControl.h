#pragma once
// The in-editor text entry: a box over a control holding an editable text. Return or a click
// outside commits, Escape cancels; on commit the control that opened it receives the text.
#include <string>

#include "platform/igraphics/IControl.h"

namespace iplug::igraphics
{
class ITextEntryControl : public IControl
{
public:
  ITextEntryControl();

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;

  // Opens the entry over bounds with str in the text style.
  void CreateTextEntry(const IRECT& bounds, const IText& text, const char* str);
  bool IsActive() const { return mActive; }
  const std::string& GetEditText() const { return mEditText; }
  void SetEditText(const char* str);
  // Closes the entry and hands the text to the control that opened it.
  void CommitEdit();
  // Closes the entry; nothing is sent.
  void DismissEdit();

  // Longest text the entry holds, in bytes.
  static constexpr size_t kMaxEditBytes = 256;

private:
  std::string mEditText;
  bool mActive = false;
};
} // namespace iplug::igraphics

#include "host/offline/ShownText.h"

#include <cstdio>

namespace vantrel::offline
{
namespace
{
constexpr unsigned char kDelete = 0x7f;
constexpr unsigned char kUtf8C1Lead = 0xc2;  // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9f;

void AppendHex(std::string& out, unsigned char ch)
{
  char esc[8] = {};
  std::snprintf(esc, sizeof esc, "\\x%02x", ch);
  out += esc;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at text[i], or 0 when
// the bytes there are not one (a stray continuation byte, an overlong form, a surrogate, a
// value above U+10FFFF, a sequence cut short).
size_t Utf8SequenceLength(const std::string& text, size_t i)
{
  const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  const unsigned lead = at(0);
  size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf)
    length = 2;
  else if (lead >= 0xe0 && lead <= 0xef)
  {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  }
  else if (lead >= 0xf0 && lead <= 0xf4)
  {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  }
  else
    return 0;
  if (at(1) < low || at(1) > high)
    return 0;
  for (size_t k = 2; k < length; ++k)
    if (at(k) < 0x80 || at(k) > 0xbf)
      return 0;
  return length;
}
} // namespace

std::string EscapeControls(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
  {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch == '\n')
      out += "\\n";
    else if (ch == '\t')
      out += "\\t";
    else if (ch == '\r')
      out += "\\r";
    else if (ch < 0x20 || ch == kDelete)
      AppendHex(out, ch);
    else if (ch == kUtf8C1Lead && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= kC1First &&
             static_cast<unsigned char>(text[i + 1]) <= kC1Last)
    {
      AppendHex(out, ch);
      AppendHex(out, static_cast<unsigned char>(text[++i]));
    }
    else if (ch < 0x80)
      out += static_cast<char>(ch);
    else if (const size_t length = Utf8SequenceLength(text, i))
    {
      out.append(text, i, length);
      i += length - 1;
    }
    else
      AppendHex(out, ch);  // a byte that is not part of well-formed UTF-8 (a Latin-1 file name)
  }
  return out;
}

std::string QuotedPath(const std::string& path)
{
  std::string quoted(1, '\'');
  quoted += EscapeControls(path);
  quoted += '\'';
  return quoted;
}
} // namespace vantrel::offline

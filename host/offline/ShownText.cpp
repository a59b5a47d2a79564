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
    else
      out += static_cast<char>(ch);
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

/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 by decoding one code point at a time and
 * encoding it again through the helpers in the anonymous namespace. Utf8ToUtf16 checks each
 * sequence against the well-formed UTF-8 ranges and NextUtf16 rejects unpaired surrogates, both
 * emitting U+FFFD. On the Windows-1252 side only bytes 0x80..0x9F go through the table; every
 * other byte equals its code point.
 */
#include "platform/os/TextCodec.h"

#include <array>

namespace vantrel::os
{
namespace
{
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kHighSurrogateLast = 0xDBFF;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationTag = 0x80;

bool IsContinuation(unsigned char b) { return (b & kContinuationMask) == kContinuationTag; }

void AppendUtf16(std::u16string& out, char32_t cp)
{
  // Code points from U+10000 become a pair of surrogates carrying the 20 bits above 0x10000, split
  // 10 and 10: U+1F600 gives v = 0xF600, so 0xD83D then 0xDE00. Callers pass only values up to
  // U+10FFFF that are not surrogates.
  if (cp >= kFirstSupplementary)
  {
    const char32_t v = cp - kFirstSupplementary;
    out.push_back(static_cast<char16_t>(kSurrogateFirst + (v >> 10)));
    out.push_back(static_cast<char16_t>(kLowSurrogateFirst + (v & 0x3FF)));
  }
  else
    out.push_back(static_cast<char16_t>(cp));
}

void AppendUtf8(std::string& out, char32_t cp)
{
  // The length follows the code point's range; U+00E9, for example, gives 0xC3 (0xC0 | 0x03) then
  // 0xA9 (0x80 | 0x29).
  if (cp < 0x80)
    out.push_back(static_cast<char>(cp));
  else if (cp < 0x800)
  {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else if (cp < kFirstSupplementary)
  {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else
  {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point of UTF-16 at `i`, advancing `i`; unpaired surrogates give U+FFFD.
char32_t NextUtf16(std::u16string_view s, size_t& i)
{
  const char32_t u = s[i++];
  if (u < kSurrogateFirst || u > kSurrogateLast)
    return u;
  // Only a high surrogate directly followed by a low one is combined: 0xD83D 0xDE00 gives 0x10000
  // + (0x3D << 10) + 0x200 = U+1F600. A lone surrogate consumes just its own unit, so the next
  // unit is decoded afresh.
  if (u <= kHighSurrogateLast && i < s.size() && s[i] >= kLowSurrogateFirst && s[i] <= kSurrogateLast)
  {
    const char32_t low = s[i++];
    return kFirstSupplementary + ((u - kSurrogateFirst) << 10) + (low - kLowSurrogateFirst);
  }
  return kReplacementChar;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr char16_t kFirstAnsiHigh = 0x80;
constexpr std::array<char16_t, 32> kAnsi80To9F = {
  0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
  0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};
constexpr char16_t kLastAnsiHigh = 0x9F;
constexpr char16_t kLastLatin1 = 0xFF;

char16_t AnsiByteToUtf16(unsigned char b)
{
  if (b >= kFirstAnsiHigh && b <= kLastAnsiHigh)
  {
    const char16_t mapped = kAnsi80To9F[b - kFirstAnsiHigh];
    return mapped != 0 ? mapped : static_cast<char16_t>(b);
  }
  return static_cast<char16_t>(b);
}

char CodePointToAnsi(char32_t cp)
{
  // ASCII and 0xA0..0xFF map to the byte of the same value; anything else is found by a linear
  // search of the table, where a zero slot matches only its own byte value.
  if (cp < kFirstAnsiHigh || (cp > kLastAnsiHigh && cp <= kLastLatin1))
    return static_cast<char>(cp);
  for (size_t i = 0; i < kAnsi80To9F.size(); ++i)
  {
    const char16_t mapped = kAnsi80To9F[i];
    const char16_t byte = static_cast<char16_t>(kFirstAnsiHigh + i);
    if ((mapped != 0 && mapped == cp) || (mapped == 0 && byte == cp))
      return static_cast<char>(byte);
  }
  return kAnsiUnmappable;
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8)
{
  std::u16string out;
  // No input byte yields more than one UTF-16 unit (a four-byte sequence yields two), so this
  // bounds the output.
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n)
  {
    const unsigned char b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80)
    {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte (excludes overlong
    // forms, surrogates and values above U+10FFFF), after the Unicode table of
    // well-formed byte sequences.
    int length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // C0, C1, F5..FF and stray continuation bytes 80..BF fall through with length 0.
    if (b0 >= 0xC2 && b0 <= 0xDF) { length = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
      length = 3;
      cp = b0 & 0x0F;
      // E0 and F0 raise the floor of the second byte to exclude overlong forms; ED lowers its
      // ceiling to exclude surrogates, F4 to stop at U+10FFFF.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
      length = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    if (length == 0)
    {
      out.push_back(static_cast<char16_t>(kReplacementChar));
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < length; ++k, ++j)
    {
      const unsigned char b = j < n ? static_cast<unsigned char>(utf8[j]) : 0;
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (j >= n || b < min || b > max)
      {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok)
    {
      // The maximal ill-formed subpart (lead byte plus the valid continuation bytes
      // before the fault) becomes one replacement character.
      out.push_back(static_cast<char16_t>(kReplacementChar));
      // j stops at the faulting byte, which is not consumed and is read again as a new lead: E2 82
      // 41 gives U+FFFD then 'A'.
      i = j;
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();)
    AppendUtf8(out, NextUtf16(utf16, i));
  return out;
}

std::string Utf16ToAnsi(std::u16string_view utf16)
{
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();)
  {
    const char32_t cp = NextUtf16(utf16, i);
    out.push_back(cp > kMaxCodePoint ? kAnsiUnmappable : CodePointToAnsi(cp));
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view ansi)
{
  std::u16string out;
  out.reserve(ansi.size());
  for (char c : ansi)
    out.push_back(AnsiByteToUtf16(static_cast<unsigned char>(c)));
  return out;
}

size_t Utf8PrefixLength(std::string_view utf8, size_t maxBytes)
{
  if (utf8.size() <= maxBytes)
    return utf8.size();
  constexpr size_t kMaxSequenceTail = 3;
  // utf8[maxBytes] is the first byte left out; while it is a continuation byte the cut moves back,
  // up to three times, onto the lead of the split sequence: 61 C3 A9 with maxBytes 2 gives 1.
  size_t cut = maxBytes;
  for (size_t back = 0; back < kMaxSequenceTail && cut > 0 && IsContinuation(static_cast<unsigned char>(utf8[cut])); ++back)
    --cut;
  // More continuation bytes than any sequence has: the text is not UTF-8 here, cut bytes.
  return IsContinuation(static_cast<unsigned char>(utf8[cut])) ? maxBytes : cut;
}
} // namespace vantrel::os

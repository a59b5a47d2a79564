/*
 * Checks the text conversions between UTF-8, UTF-16 and the single-byte ANSI page, each by a table
 * of named inputs and exact outputs. Ill-formed input is never rejected. It becomes replacement
 * characters in UTF-16 and UTF-8, and '?' in ANSI. A loop over every nonzero byte checks that ANSI
 * to UTF-8 and back loses nothing. The prefix test checks that cutting UTF-8 to a byte budget
 * keeps characters whole.
 */
#include "platform/os/TextCodec.h"

#include <gtest/gtest.h>

using namespace vantrel::os;

TEST(TextCodec, Utf8ToUtf16DecodesAndReplacesIllFormedSubparts)
{
  // Replacement counts follow the Unicode standard's practice of one U+FFFD per
  // maximal ill-formed subpart (chapter 3, "U+FFFD Substitution of Maximal Subparts").
  struct Case { const char* name; std::string utf8; std::u16string utf16; };
  // Overlong forms, encoded surrogates and values above the range get one replacement per byte,
  // because no valid prefix reaches past their first byte. A truncated sequence with a valid start
  // gets one replacement for the whole fragment.
  const Case kCases[] = {
    {"ascii", "Init", u"Init"},
    {"two bytes", "\xC3\xA9", u"\u00E9"},
    {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
    {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"lone continuation", "a\x80z", u"a\uFFFDz"},
    {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong three-byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"truncated in the middle", "a\xE2\x82z", u"a\uFFFDz"},
    {"truncated at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
    {"invalid lead", "\xFF", u"\uFFFD"},
    {"empty", "", u""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(TextCodec, Utf16ToUtf8EncodesAndReplacesUnpairedSurrogates)
{
  struct Case { const char* name; std::u16string utf16; std::string utf8; };
  // An unpaired surrogate in any position becomes one three-byte replacement character, while a
  // valid pair becomes one four-byte sequence.
  const Case kCases[] = {
    {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone high", std::u16string{char16_t(0xD800), u'x'}, "\xEF\xBF\xBDx"},
    {"lone low", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
    {"high at end", std::u16string{u'a', char16_t(0xDBFF)}, "a\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(TextCodec, AnsiIsWindows1252WithQuestionMarkForUnmappable)
{
  // Byte values from the Windows-1252 code chart.
  struct Case { const char* name; std::string utf8; std::string ansi; };
  // The C1 range is uneven: U+0080 has no byte of its own because 0x80 holds the euro, while
  // U+0081, an undefined slot, keeps its byte. Any character outside the page gives a single '?',
  // however many UTF-8 bytes it spans.
  const Case kCases[] = {
    {"ascii", "Spotify Loud", "Spotify Loud"},
    {"latin-1 range", "Caf\xC3\xA9 \xC3\xBF", "Caf\xE9 \xFF"},
    {"euro", "\xE2\x82\xAC", "\x80"},
    {"S caron", "\xC5\xA0", "\x8A"},
    {"trade mark", "\xE2\x84\xA2", "\x99"},
    {"Y diaeresis", "\xC5\xB8", "\x9F"},
    {"a macron is not in the page", "\xC4\x81", "?"},
    {"CJK", "\xE4\xB8\xAD", "?"},
    {"emoji counts once", "\xF0\x9F\x98\x80", "?"},
    {"U+0080 is not byte 0x80", "\xC2\x80", "?"},
    {"undefined byte 0x81 round-trips", "\xC2\x81", "\x81"},
    {"invalid UTF-8", "\xFF", "?"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  }
}

TEST(TextCodec, EveryAnsiByteRoundTripsThroughUtf8)
{
  // Each byte from 1 to 255 must come back unchanged, undefined slots included. ASCII stays one
  // byte, and every byte from 0x80 up grows into a longer UTF-8 sequence.
  for (int b = 1; b < 256; ++b)
  {
    SCOPED_TRACE(b);
    const std::string ansi(1, static_cast<char>(b));
    const std::string utf8 = AnsiToUtf8(ansi);
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(utf8.size() == 1, b < 0x80);
  }
}

TEST(TextCodec, Utf8PrefixNeverEndsInsideACharacter)
{
  struct Case { std::string text; size_t max; size_t expected; };
  // The result is the longest length within max that splits no multi-byte sequence. With two
  // 3-byte characters, max 4 or 5 gives 3 and max 6 gives 6. A 4-byte character under max 3 gives
  // 0.
  const Case kCases[] = {
    {"abc", 5, 3}, {"abc", 2, 2}, {"abc", 0, 0},
    {"a\xC3\xA9", 2, 1}, {"a\xC3\xA9", 3, 3},
    {"\xE2\x82\xAC\xE2\x82\xAC", 4, 3}, {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3}, {"\xE2\x82\xAC\xE2\x82\xAC", 6, 6},
    {"\xF0\x9F\x98\x80", 3, 0},
    {"\x80\x80\x80\x80\x80", 2, 2},  // not UTF-8 at all: bytes are cut
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.text.size() << " bytes, max " << c.max);
    EXPECT_EQ(Utf8PrefixLength(c.text, c.max), c.expected);
  }
}

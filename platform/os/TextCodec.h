#pragma once
// Text conversions between the encodings the plug-in meets in files and paths:
// UTF-8 (paths, parameter names), UTF-16 (the wide paths of the file layer) and the
// single-byte "ANSI" code page of preset names, which is Windows-1252 so that preset
// files stay interchangeable with Windows installs.
#include <string>
#include <string_view>

namespace vantrel::os
{
// The character that stands for an invalid UTF-8 or UTF-16 sequence.
inline constexpr char32_t kReplacementChar = 0xFFFD;
// The byte that stands for a character Windows-1252 cannot hold.
inline constexpr char kAnsiUnmappable = '?';

// UTF-8 to UTF-16. Invalid sequences (stray continuation bytes, overlong forms,
// surrogates, values above U+10FFFF, truncated sequences) each become one U+FFFD per
// maximal ill-formed subpart, so the conversion never fails.
std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16 to Windows-1252. Every code point the code page cannot hold (a surrogate
// pair counts as one) becomes "?". No best-fit substitution.
std::string Utf16ToAnsi(std::u16string_view utf16);

// Windows-1252 to UTF-16. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the control characters of the same value, as Windows does.
std::u16string AnsiToUtf16(std::string_view ansi);

// The two conversions preset names go through, via UTF-16.
inline std::string Utf8ToAnsi(std::string_view utf8) { return Utf16ToAnsi(Utf8ToUtf16(utf8)); }
inline std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(AnsiToUtf16(ansi)); }

// The longest prefix of `utf8` of at most `maxBytes` bytes that does not end inside a
// multi-byte sequence (a lead byte followed by fewer continuation bytes than it needs).
size_t Utf8PrefixLength(std::string_view utf8, size_t maxBytes);
} // namespace vantrel::os

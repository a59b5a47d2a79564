/*
 * Exercises the byte-chunk buffer and the preset record. Words and length-prefixed strings are
 * written with Put/PutStr, checked byte by byte, and read back with Get/GetStr, whose return value
 * is the read position after the item, or -1 when the read would leave the buffer. Later cases
 * cover resizing, clearing and appending a chunk to itself, and how preset names are cut to 255
 * bytes without splitting a multi-byte character. Every test builds its own chunk or preset, so no
 * state is shared between tests.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/iplug/IPlugStructs.h"

using iplug::IByteChunk;

TEST(IByteChunk, WordsAreLittleEndianAndStringsLengthPrefixed)
{
  IByteChunk chunk;
  const int32_t word = 0x11223344;
  EXPECT_EQ(chunk.Put(&word), 4);
  EXPECT_EQ(chunk.PutStr("abc"), 4 + 4 + 3);
  // The word is stored low byte first, then the int32 length 3 in the same order, then the three
  // characters with no terminator.
  const uint8_t kExpected[] = {0x44, 0x33, 0x22, 0x11, 3, 0, 0, 0, 'a', 'b', 'c'};
  ASSERT_EQ(chunk.Size(), static_cast<int>(sizeof(kExpected)));
  for (int i = 0; i < chunk.Size(); ++i)
    EXPECT_EQ(chunk.GetData()[i], kExpected[i]) << "byte " << i;

  int32_t back = 0;
  std::string text;
  EXPECT_EQ(chunk.Get(&back, 0), 4);
  EXPECT_EQ(back, word);
  // GetStr returns the position just past the string: start 4, plus the 4-byte length, plus 3
  // characters, gives 11.
  EXPECT_EQ(chunk.GetStr(text, 4), 11);
  EXPECT_EQ(text, "abc");
}

TEST(IByteChunk, ReadsOutsideTheBufferFailWithMinusOne)
{
  IByteChunk chunk;
  const int32_t word = 7;
  chunk.Put(&word);
  chunk.Put(&word);  // 8 bytes
  struct Case
  {
    const char* what;
    int startPos;
    int expected;
  };
  // A 4-byte read succeeds only when startPos >= 0 and startPos + 4 <= 8, and it returns startPos
  // + 4; "one byte short" starts at 5 and would end at 9.
  const Case kWordCases[] = {
    {"first word", 0, 4}, {"last word", 4, 8}, {"one byte short", 5, -1},
    {"at the end", 8, -1}, {"negative start", -1, -1}, {"far beyond", 1 << 30, -1},
  };
  for (const Case& c : kWordCases)
  {
    SCOPED_TRACE(c.what);
    int32_t out = -99;
    EXPECT_EQ(chunk.Get(&out, c.startPos), c.expected);
    if (c.expected < 0)
    {
      EXPECT_EQ(out, -99) << "a failed read leaves the target alone";
    }
  }
  uint8_t byte = 0;
  // A zero-length read at position 8 returns 8, because the end position itself counts as inside
  // the buffer.
  EXPECT_EQ(chunk.GetBytes(&byte, 0, 8), 8) << "an empty read at the end is inside";
  EXPECT_EQ(chunk.GetBytes(&byte, -1, 0), -1);
}

TEST(IByteChunk, StringReadsCheckTheirLength)
{
  struct Case
  {
    const char* what;
    int32_t length;
    int payloadBytes;
    int expected;
  };
  // On success the result is 4 + length; in "length beyond the end" the length word claims 4 bytes
  // but only 3 follow.
  const Case kCases[] = {
    {"exact", 3, 3, 7}, {"empty", 0, 0, 4}, {"length beyond the end", 4, 3, -1},
    {"negative length", -1, 3, -1}, {"huge length", 0x7FFFFFFF, 3, -1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    IByteChunk chunk;
    chunk.Put(&c.length);
    chunk.PutBytes("xyz", c.payloadBytes);
    std::string out = "unchanged";
    EXPECT_EQ(chunk.GetStr(out, 0), c.expected);
    if (c.expected < 0)
    {
      EXPECT_EQ(out, "unchanged");
    }
  }
  IByteChunk tooShort;
  tooShort.PutBytes("ab", 2);
  std::string out;
  EXPECT_EQ(tooShort.GetStr(out, 0), -1) << "no room for the length word";
}

TEST(IByteChunk, ResizeClearAndAppendChunks)
{
  IByteChunk a;
  a.PutStr("hi");
  IByteChunk b;
  b.PutChunk(&a);
  // a.Size() is 4 + 2 = 6, so b grows from 6 to 12 bytes.
  b.PutChunk(&b);  // appending itself doubles it
  EXPECT_EQ(b.Size(), 2 * a.Size());
  EXPECT_EQ(b.Resize(3), 3);
  EXPECT_EQ(b.Resize(5), 5);
  // Byte 4 is one of the two bytes added when the size goes from 3 to 5.
  EXPECT_EQ(b.GetData()[4], 0) << "grown bytes are zero";
  b.Clear();
  EXPECT_EQ(b.Size(), 0);
  // After Clear the storage is gone, so GetData is null and any word read fails.
  EXPECT_EQ(b.GetData(), nullptr);
  int32_t out = 0;
  EXPECT_EQ(b.Get(&out, 0), -1);
}

TEST(IPreset, NamesAreCopiedBoundedTo255Bytes)
{
  struct Case
  {
    size_t length;
    size_t kept;
  };
  // A name of `length` 'n' bytes keeps min(length, 255) of them.
  const Case kCases[] = {{0, 0}, {10, 10}, {255, 255}, {256, 255}, {300, 255}, {5000, 255}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.length);
    iplug::IPreset preset;
    const std::string name(c.length, 'n');
    preset.SetName(name.c_str());
    EXPECT_EQ(std::string(preset.mName), std::string(c.kept, 'n'));
  }
  // Two-byte characters: 255 bytes would end inside one, so 254 remain; three-byte: 255.
  const std::string twoByte = [] { std::string s; for (int i = 0; i < 150; ++i) s += "\xC3\xA9"; return s; }();
  const std::string threeByte = [] { std::string s; for (int i = 0; i < 100; ++i) s += "\xE2\x82\xAC"; return s; }();
  iplug::IPreset multi;
  multi.SetName(twoByte.c_str());
  // 150 two-byte characters make 300 bytes; cutting at 255 would split the 128th character, so 127
  // characters (254 bytes) remain.
  EXPECT_EQ(std::string(multi.mName), twoByte.substr(0, 254));
  multi.SetName(threeByte.c_str());
  // 100 three-byte characters make 300 bytes; 85 of them fill exactly 255 bytes, so nothing more
  // is dropped.
  EXPECT_EQ(std::string(multi.mName), threeByte.substr(0, 255));
  multi.SetName(twoByte.substr(0, 20).c_str());
  EXPECT_EQ(std::string(multi.mName), twoByte.substr(0, 20)) << "short names are whole";

  iplug::IPreset fresh;
  // The preset tests in PluginBaseTest rely on this default name "empty".
  EXPECT_STREQ(fresh.mName, "empty");
  EXPECT_FALSE(fresh.mInitialized);
  EXPECT_EQ(fresh.mChunk.Size(), 0);
}

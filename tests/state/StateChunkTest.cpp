/*
 * Checks the binary state chunk that wraps the preset document. It is a RIFF frame whose header
 * holds the riff size, a version, a form tag, a sub-chunk tag, the sub size, a sub version and the
 * text length, followed by the text and a pad byte when the text length is odd. Tests pin the
 * exact bytes of a fresh default chunk, the size rules, round trips into a new instance even at an
 * offset, and the position UnserializeState returns for each damaged frame. Further tests cover
 * malformed XML and odd values, partial restore under mLoadingPreset, numbers under a comma
 * locale, and long preset names.
 */
#include <functional>

#include "platform/os/TextCodec.h"
#include "tests/state/StateTestSupport.h"

using namespace vantrel;
using namespace vantrel::test;

namespace
{
// Non-default plain values for all 14 parameters, each representable after "%f".
const std::vector<double> kChangedValues = {1.5, 0.0, 3.0, 0.0, 1.0, 1.0, -16.5, -2.5, 4.2, 0.0, 1.0, 1.0, 1.0, 0.0};

// Entry i of values goes to parameter i, so the vector needs one entry per parameter.
void SetValues(iplug::IPluginBase& plugin, const std::vector<double>& values)
{
  for (int i = 0; i < plugin.NParams(); ++i)
    plugin.GetParam(i)->Set(values[static_cast<size_t>(i)]);
}

// Replaces the first match only. A missing pattern fails the test through EXPECT_NE, rather than
// quietly leaving the document unchanged and letting a case pass for the wrong reason.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// Writes in host byte order, the same way WordAt reads, so a poked word reads back as the given
// value.
void PokeWord(iplug::IByteChunk& chunk, int pos, uint32_t value) { std::memcpy(chunk.GetData() + pos, &value, 4); }

} // namespace

using StateChunk = DataHomeTest;

TEST_F(StateChunk, DefaultChunkOfAFreshInstanceIsByteExact)
{
  auto plugin = NewPlugin();
  iplug::IByteChunk chunk;
  ASSERT_TRUE(plugin->SerializeState(chunk));
  const std::string text = DocumentText("Init", DefaultValueTexts());
  // The odd length 1091 is what makes the frame need a pad byte.
  ASSERT_EQ(text.size(), 1091u);

  // 32 header bytes + 1091 text bytes + 1 pad byte = 1124.
  ASSERT_EQ(chunk.Size(), 1124);
  EXPECT_EQ(TagAt(chunk, 0), "RIFF");
  // The riff size counts everything after its own first eight bytes, pad included: 1124 - 8 =
  // 1116.
  EXPECT_EQ(WordAt(chunk, 4), 1116u);
  EXPECT_EQ(WordAt(chunk, 8), 1u);
  EXPECT_EQ(TagAt(chunk, 12), "QXCM");
  EXPECT_EQ(TagAt(chunk, 16), "QXCS");
  // The sub size covers the sub version, the text length and the text, but not the pad: 4 + 4 +
  // 1091 = 1099.
  EXPECT_EQ(WordAt(chunk, 20), 1099u);
  EXPECT_EQ(WordAt(chunk, 24), 1u);
  EXPECT_EQ(WordAt(chunk, 28), 1091u);
  EXPECT_EQ(ChunkText(chunk), text);
  // Index 1123 is the last byte: the pad after the text.
  EXPECT_EQ(chunk.GetData()[1123], 0) << "one pad byte after an odd text";
}

TEST(StateChunkFraming, SizesFollowTheTextLength)
{
  // Hand-worked sizes: subSize = 8 + L, riffSize = 24 + L + pad, chunk = 32 + L + pad.
  struct Case { int textLength; uint32_t subSize, riffSize; int size; };
  // 1001 is odd and gets a pad, so the riff size is 24 + 1001 + 1 = 1026. 1000 gets no pad. 1 is
  // the shortest text: 9, 26 and 34.
  const Case kCases[] = {{1001, 1009, 1026, 1034}, {1000, 1008, 1024, 1032}, {1, 9, 26, 34}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.textLength);
    const iplug::IByteChunk chunk = FrameText(std::string(static_cast<size_t>(c.textLength), 'x'));
    EXPECT_EQ(WordAt(chunk, 20), c.subSize);
    EXPECT_EQ(WordAt(chunk, 4), c.riffSize);
    EXPECT_EQ(chunk.Size(), c.size);
  }
}

TEST_F(StateChunk, RoundTripIntoANewInstanceRestoresEveryValue)
{
  auto source = NewPlugin();
  SetValues(*source, kChangedValues);
  // Renames the current preset so the chunk carries a name other than "Init".
  source->ModifyCurrentPreset("Session A");
  iplug::IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));

  auto target = NewPlugin();
  // Clearing the record after construction leaves only the calls the restore makes.
  target->mCalls.clear();
  EXPECT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
  EXPECT_EQ(ParamValues(*target), kChangedValues);
  // A full restore reports all 14 parameters in index order with kSourcePreset.
  EXPECT_EQ(target->mCalls, PresetResetCalls());
  EXPECT_STREQ(target->GetPreset(0)->mName, "Session A");
}

TEST_F(StateChunk, ChunkBehindOtherDataIsReadAtItsStart)
{
  auto source = NewPlugin();
  SetValues(*source, kChangedValues);
  iplug::IByteChunk chunk;
  // SerializeState appends after the 40 filler bytes already in the chunk, so the frame begins at
  // 40.
  const std::vector<uint8_t> prefix(40, 0xAB);
  chunk.PutBytes(prefix.data(), static_cast<int>(prefix.size()));
  ASSERT_TRUE(source->SerializeState(chunk));
  // The text length word sits 28 bytes into the frame, here at 68.
  const int textLength = static_cast<int>(WordAt(chunk, 40 + 28));
  ASSERT_EQ(chunk.Size(), 40 + 32 + textLength + (textLength % 2));

  auto target = NewPlugin();
  // The return is the absolute end of the frame (40 plus the frame size), not a length.
  EXPECT_EQ(target->UnserializeState(chunk, 40), 40 + 32 + textLength + (textLength % 2));
  EXPECT_EQ(ParamValues(*target), kChangedValues);
}

TEST_F(StateChunk, BadFramingsReturnTheirPositionsAndApplyNothing)
{
  auto writer = NewPlugin();
  iplug::IByteChunk good;
  ASSERT_TRUE(writer->SerializeState(good));
  const int goodSize = good.Size();

  // Each case edits a copy of a good chunk that starts at S; `expected` is relative to S
  // unless it is -1.
  struct Case
  {
    const char* name;
    std::function<void(iplug::IByteChunk&, int s)> edit;
    int expected;
    bool absolute;  // expected is not relative to S
    bool applied;
  };
  // Cuts the chunk to `bytes` bytes past the start, dropping everything after that.
  auto truncate = [](int bytes) { return [bytes](iplug::IByteChunk& c, int s) { c.Resize(s + bytes); }; };
  // Traced from the cases: a wrong first tag returns the start itself. A wrong version, a wrong
  // form tag, or an end right after the version returns start + 12. A wrong sub-chunk tag, or an
  // end right after it, returns start + 16. A zero sub size or sub version 2 returns start + 28.
  // An end inside any field, a riff size that overflows or passes the end, or text running past
  // the end returns -1. With riff size 25 the frame ends at 8 + 25 + 1 = 34 and is still applied.
  const Case kCases[] = {
    {"intact", [](iplug::IByteChunk&, int) {}, goodSize, false, true},
    {"not RIFF", [](iplug::IByteChunk& c, int s) { c.GetData()[s + 3] = 'X'; }, 0, false, false},
    {"RIFF and three bytes", truncate(7), -1, true, false},
    {"ends inside the version", truncate(10), -1, true, false},
    {"version 2", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 8, 2); }, 12, false, false},
    {"other form", [](iplug::IByteChunk& c, int s) { c.GetData()[s + 15] = 'X'; }, 12, false, false},
    {"ends after the version", truncate(12), 12, false, false},
    {"other chunk identifier", [](iplug::IByteChunk& c, int s) { c.GetData()[s + 19] = 'X'; }, 16, false, false},
    {"ends after the identifier", truncate(16), 16, false, false},
    {"ends inside subSize", truncate(22), -1, true, false},
    {"ends inside the sub version", truncate(26), -1, true, false},
    {"subSize 0", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 20, 0); }, 28, false, false},
    {"sub version 2", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 24, 2); }, 28, false, false},
    {"riffSize too large to fit", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 4, 0xFFFFFFF0u); }, -1, true, false},
    {"riffSize beyond the end", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 4, 5000); }, -1, true, false},
    {"odd riffSize skips a pad byte", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 4, 25); }, 34, false, true},
    {"text runs past the end", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 28, 5000); }, -1, true, false},
    {"negative text length", [](iplug::IByteChunk& c, int s) { PokeWord(c, s + 28, 0xFFFFFFFFu); }, -1, true, false},
    {"chunk ends before the text length", truncate(28), -1, true, false},
    {"chunk ends inside the text length", truncate(30), -1, true, false},
    {"chunk ends one byte short", truncate(goodSize - 1), -1, true, false},
    {"chunk ends in the middle of the text", truncate(goodSize / 2), -1, true, false},
  };
  // Running every case at offsets 0 and 40 shows that the checks are relative to the start, not to
  // position 0.
  for (const int start : {0, 40})
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(testing::Message() << c.name << ", start " << start);
      iplug::IByteChunk chunk;
      const std::vector<uint8_t> prefix(static_cast<size_t>(start), 0x55);
      chunk.PutBytes(prefix.data(), start);
      chunk.PutChunk(&good);
      c.edit(chunk, start);
      auto target = NewPlugin();
      target->mCalls.clear();
      EXPECT_EQ(target->UnserializeState(chunk, start), c.absolute ? c.expected : start + c.expected);
      // All or nothing: either all 14 OnParamChange calls happen or none do.
      EXPECT_EQ(target->mCalls.size(), c.applied ? size_t{kNumParams} : 0u);
    }

  auto target = NewPlugin();
  iplug::IByteChunk empty;
  // An empty chunk yields 0, the start, just as a wrong first tag does.
  EXPECT_EQ(target->UnserializeState(empty, 0), 0);
  EXPECT_EQ(target->UnserializeState(good, goodSize), goodSize) << "a start at the end";
  // A negative start comes back unchanged.
  EXPECT_EQ(target->UnserializeState(good, -3), -3) << "a start before the chunk";
}

TEST_F(StateChunk, BadDocumentsAreRefusedOrReadByTheRules)
{
  struct Case
  {
    const char* name;
    std::function<std::string(const std::string&)> edit;  // applied to a document with GUI Scale 2
    bool applied;                                         // OnParamChange ran for all 14
    std::vector<std::pair<int, double>> changed;          // values that differ from the defaults
    std::vector<int> unreadable = {};                     // values that were not finite numbers
  };
  // The base document sets GUI Scale to 2. An applied document therefore differs from the defaults
  // there, while a refused one leaves every default.
  const std::vector<std::pair<int, double>> kScale2 = {{kGUIScale, 2.0}};
  const auto kSame = [](const std::string& t) { return t; };
  // In the "element other than Param" case, GUI Scale precedes the foreign element and still ends
  // at 2, even though no OnParamChange call is made and the read returns -1.
  const Case kCases[] = {
    {"accepted as written", kSame, true, kScale2},
    {"wrong vendor", [](const std::string& t) { return Replace(t, ">Orvalis<", ">Orvalis Audio<"); }, false, {}},
    {"predecessor name refused in a chunk",
     [](const std::string& t) { return Replace(t, ">Vantrel3<", ">Vantrel2<"); }, false, {}},
    {"name that extends ours", [](const std::string& t) { return Replace(t, ">Vantrel3<", ">Vantrel3x<"); }, false,
     {}},
    {"no version element",
     [](const std::string& t) { return Replace(t, "    <PluginVersion>v3.0.23</PluginVersion>\n", ""); }, false, {}},
    {"attribute before name",
     [](const std::string& t) { return Replace(t, "<Preset name=", "<Preset id=\"1\" name="); }, false, {}},
    {"comment first in Parameter",
     [](const std::string& t) { return Replace(t, "<Parameter>\n", "<Parameter>\n<!-- note -->\n"); }, false, {}},
    {"element other than Param stops the reading",
     [](const std::string& t) { return Replace(t, "<Param name=\"Sync Off/On\"", "<Other name=\"Sync Off/On\""); },
     false, kScale2},
    {"unknown name is skipped",
     [](const std::string& t) {
       // An unknown name inside Parameter is skipped; the 14 known ones are still read.
       return Replace(t, "<Parameter>\n", "<Parameter>\n<Param name=\"Unknown\" val=\"5\" />\n");
     },
     true, kScale2},
    {"names are case-sensitive",
     [](const std::string& t) {
       // Lowercase "target level" matches no parameter, so it is skipped like an unknown name and
       // the target stays at -23.
       return Replace(t, "</Parameter>", "<Param name=\"target level\" val=\"-14\" /></Parameter>");
     },
     true, kScale2},
    {"a later duplicate wins",
     [](const std::string& t) {
       // The second Target Level element comes after the first, so its -14 replaces the -23.
       return Replace(t, "</Parameter>", "<Param name=\"Target Level\" val=\"-14\" /></Parameter>");
     },
     true, {{kGUIScale, 2.0}, {kTargetLevel, -14.0}}},
    {"missing val leaves the default",
     [](const std::string& t) {
       // A Param without val keeps that parameter's default and adds its index to
       // mUnreadableValues.
       std::string out = Replace(t, "<Param name=\"GUI Scale\" val=\"2.000000\" />", "<Param name=\"GUI Scale\" />");
       return Replace(out, "<Param name=\"Target Level\" val=\"-23.000000\" />", "<Param name=\"Target Level\" />");
     },
     true, {}, {kGUIScale, kTargetLevel}},
    {"name attribute after val",
     [](const std::string& t) {
       // Attribute order inside Param does not matter, unlike Preset, where an attribute before
       // name refuses the whole document.
       return Replace(t, "<Param name=\"Match Gain\" val=\"0.000000\" />", "<Param val=\"3.5\" name=\"Match Gain\" />");
     },
     true, {{kGUIScale, 2.0}, {kMatchGain, 3.5}}},
    {"nan leaves the default",
     [](const std::string& t) {
       // Both spellings, "nan" and "NaN", are refused as values and keep the defaults.
       std::string out = Replace(t, "val=\"2.000000\"", "val=\"nan\"");
       return Replace(out, "<Param name=\"Limiter off/on\" val=\"1.000000\"", "<Param name=\"Limiter off/on\" val=\"NaN\"");
     },
     true, {}, {kGUIScale, kLimiter}},
    {"text, infinities and an empty value leave the default",
     [](const std::string& t) {
       // Text, both infinities and an empty string each count as unreadable, giving four indices
       // in parameter order.
       std::string out = Replace(t, "val=\"2.000000\"", "val=\"loud\"");
       out = Replace(out, "val=\"-23.000000\"", "val=\"inf\"");
       out = Replace(out, "val=\"-1.000000\"", "val=\"-inf\"");
       return Replace(out, "<Param name=\"Match Gain\" val=\"0.000000\"", "<Param name=\"Match Gain\" val=\"\"");
     },
     true, {}, {kGUIScale, kTargetLevel, kCeiling, kMatchGain}},
    {"huge values clamp",
     [](const std::string& t) {
       // 1e308 and -1e308 are finite and clamp to the target's top of 0 and the ceiling's bottom
       // of -24. 1e999 is out of double range and counts as unreadable.
       std::string out = Replace(t, "val=\"-23.000000\"", "val=\"1e308\"");
       out = Replace(out, "val=\"-1.000000\"", "val=\"-1e308\"");
       return Replace(out, "<Param name=\"Match Gain\" val=\"0.000000\"", "<Param name=\"Match Gain\" val=\"1e999\"");
     },
     true, {{kGUIScale, 2.0}, {kTargetLevel, 0.0}, {kCeiling, -24.0}}, {kMatchGain}},
    {"number followed by text", [](const std::string& t) { return Replace(t, "val=\"2.000000\"", "val=\"2.5dB\""); },
     true, {{kGUIScale, 2.5}}},
    {"not XML", [](const std::string&) { return std::string("RIFF garbage"); }, false, {}},
    {"no Param names a parameter",
     [](const std::string& t) {
       // Swaps every Param for one unknown element, so the document names no parameter and is
       // refused as a whole.
       const size_t from = t.find("<Param ");
       const size_t to = t.find("</Parameter>");
       return t.substr(0, from) + "<Param name=\"Unknown\" val=\"5\" />\n" + t.substr(to);
     },
     false, {}},
  };
  ValueTexts values = DefaultValueTexts();
  values[kGUIScale].second = "2.000000";
  const std::string base = DocumentText("Doc", values);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const iplug::IByteChunk chunk = FrameText(c.edit(base));
    auto target = NewPlugin();
    target->mCalls.clear();
    // An applied document ends where the framing says; one that applies nothing fails.
    EXPECT_EQ(target->UnserializeState(chunk, 0), c.applied ? chunk.Size() : -1);
    EXPECT_EQ(target->mCalls.size(), c.applied ? size_t{kNumParams} : 0u);
    // The indices of unreadable values, in parameter order.
    EXPECT_EQ(target->mUnreadableValues, c.unreadable);
    std::vector<double> expected = DefaultValues();
    for (const auto& [idx, value] : c.changed)
      expected[static_cast<size_t>(idx)] = value;
    EXPECT_EQ(ParamValues(*target), expected);
  }
}

TEST_F(StateChunk, PartialRestoreTakesOnlyModeTargetAndCeiling)
{
  auto source = NewPlugin();
  SetValues(*source, kChangedValues);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));

  auto target = NewPlugin();
  target->mCalls.clear();
  // With mLoadingPreset set, UnserializeState takes only mode, target and ceiling from the chunk.
  target->mPresets.mLoadingPreset = true;
  EXPECT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
  target->mPresets.mLoadingPreset = false;
  std::vector<double> expected = DefaultValues();
  for (int idx : {kMeasureMode, kTargetLevel, kCeiling})
    expected[static_cast<size_t>(idx)] = kChangedValues[static_cast<size_t>(idx)];
  EXPECT_EQ(ParamValues(*target), expected);
  // A partial restore still reports all 14 parameters.
  EXPECT_EQ(target->mCalls, PresetResetCalls());
}

TEST_F(StateChunk, NumbersIgnoreACommaLocale)
{
  // Under a comma-decimal locale a locale-aware "%f" would print "-16,500000"; the chunk must
  // still hold dots.
  ScopedCommaLocale comma;
  if (!comma.Active())
    GTEST_SKIP() << "no comma-decimal locale can be made here";
  auto source = NewPlugin();
  SetValues(*source, kChangedValues);
  iplug::IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));
  EXPECT_NE(ChunkText(chunk).find("val=\"-16.500000\""), std::string::npos);
  EXPECT_NE(ChunkText(chunk).find("val=\"4.200000\""), std::string::npos);

  auto target = NewPlugin();
  EXPECT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
  // Reading back under the same locale must parse the dots; a locale-aware parse would stop at the
  // dot and read 4 for 4.2.
  EXPECT_EQ(ParamValues(*target), kChangedValues);
}

TEST_F(StateChunk, LongPresetNamesAreCutAtACharacterBoundary)
{
  // Two-byte characters: 255 bytes would end inside one, so 254 remain.
  for (const size_t bytes : {300u, 5000u})
  {
    SCOPED_TRACE(bytes);
    std::string name;
    // Adds whole two-byte pairs until the length reaches the target: 150 pairs for 300 bytes, 2500
    // pairs for 5000.
    while (name.size() < bytes)
      name += "\xC3\xA9";
    const iplug::IByteChunk chunk = FrameText(DocumentText(name, DefaultValueTexts()));
    auto target = NewPlugin();
    EXPECT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
    const std::string slotName = target->GetPreset(0)->mName;
    // 254 bytes are 127 whole pairs.
    EXPECT_EQ(slotName, name.substr(0, 254));

    // The slot's name goes back out whole.
    iplug::IByteChunk again;
    ASSERT_TRUE(target->SerializeState(again));
    // The name is written back exactly as the slot holds it, with no further cut.
    EXPECT_NE(ChunkText(again).find("name=\"" + slotName + "\""), std::string::npos);
  }
}

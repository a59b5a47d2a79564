/*
 * Checks the preset store against hand-built expectations. The factory preset chunks must match a
 * table of names and values byte for byte and read back into parameter values. Slot 0 and the init
 * preset must start as the same record. Applying a preset from the preset bar restores only mode,
 * target and ceiling, while a normal restore resets everything. Imported preset files get defaults
 * for absent values and have long names cut. Each test makes fresh plugins through DataHomeTest,
 * so the data folder is an empty temporary folder.
 */
#include "tests/state/StateTestSupport.h"

using namespace vantrel;
using namespace vantrel::test;

namespace
{
// One factory preset: its name plus the three values it sets, kept as exact "%f" strings so they
// drop into ValueTexts without formatting.
struct FactoryRow
{
  const char* name;
  const char* mode;
  const char* target;
  const char* ceiling;
};

// The factory presets in menu order, with their values as "%f" prints them.
const FactoryRow kFactory[] = {
  {"Init", "0.000000", "-23.000000", "-1.000000"},
  {"EBU IL -23 LUFS -1TP", "0.000000", "-23.000000", "-1.000000"},
  {"EBU IL -20LUFS -1TP", "0.000000", "-20.000000", "-1.000000"},
  {"EBU IL -18LUFS -1TP", "0.000000", "-18.000000", "-1.000000"},
  {"EBU IL -16LUFS -1TP", "0.000000", "-16.000000", "-1.000000"},
  {"EBU IL -14LUFS -1TP", "0.000000", "-14.000000", "-1.000000"},
  {"EBU IL -12LUFS -1TP", "0.000000", "-12.000000", "-1.000000"},
  {"EBU IL -10LUFS -1TP", "0.000000", "-10.000000", "-1.000000"},
  {"EBU SL Max -23LUFS -1TP", "1.000000", "-23.000000", "-1.000000"},
  {"EBU SL Max -20LUFS -1TP", "1.000000", "-20.000000", "-1.000000"},
  {"EBU SL Max -14LUFS -1TP", "1.000000", "-14.000000", "-1.000000"},
  {"EBU SL Max -12LUFS -1TP", "1.000000", "-12.000000", "-1.000000"},
  {"EBU R128 IL", "0.000000", "-23.000000", "-1.000000"},
  {"BS1770-4 IL", "0.000000", "-24.000000", "-2.000000"},
  {"ATSC A/85 IL", "0.000000", "-24.000000", "-2.000000"},
  {"TRB-32 IL", "0.000000", "-24.000000", "-2.000000"},
  {"RMS IL -20dBFS -0.1TP", "2.000000", "-20.000000", "-0.100000"},
  {"RMS IL -14dBFS -0.1TP", "2.000000", "-14.000000", "-0.100000"},
  {"RMS IL -12dBFS -0.1TP", "2.000000", "-12.000000", "-0.100000"},
  {"RMS IL -10dBFS -0.1TP", "2.000000", "-10.000000", "-0.100000"},
  {"Amazon Alexa", "0.000000", "-14.000000", "-2.000000"},
  {"Podcast", "0.000000", "-15.000000", "-1.000000"},
  {"YouTube", "0.000000", "-14.000000", "-1.000000"},
  {"iTunes", "0.000000", "-16.000000", "-1.000000"},
  {"Spotify", "0.000000", "-14.000000", "-1.000000"},
  {"Spotify Loud", "0.000000", "-11.000000", "-2.000000"},
  {"Spotify Quiet", "0.000000", "-23.000000", "-1.000000"},
  {"Tidal", "0.000000", "-14.000000", "-1.000000"},
  {"Replay Gain", "0.000000", "-14.000000", "-1.000000"},
  {"Pandora", "0.000000", "-16.000000", "-1.000000"},
  {"Netflix 2017", "0.000000", "-21.000000", "-2.000000"},
  {"ACX Audiobook", "0.000000", "-18.000000", "-3.000000"},
  {"AES Streaming", "0.000000", "-16.000000", "-1.000000"},
  {"Dialog", "4.000000", "-24.000000", "-2.000000"},
  {"Netflix 2019", "4.000000", "-27.000000", "-2.000000"},
};

// The document of a record that sets only mode, target and ceiling.
std::string PresetDocument(const char* name, const char* mode, const char* target, const char* ceiling)
{
  // Starting from the defaults means each factory document is expected to carry every other
  // parameter at its default value, in index order.
  ValueTexts values = DefaultValueTexts();
  values[kMeasureMode].second = mode;
  values[kTargetLevel].second = target;
  values[kCeiling].second = ceiling;
  return DocumentText(name, values);
}

// Applies a record the way the preset bar does.
void ApplyPreset(Vantrel3& plugin, const iplug::IPreset& record, bool loadingPreset)
{
  // The record goes into slot 0 first because RestorePreset(0) reads from that slot; this is also
  // what renames slot 0.
  plugin.CopyPresetToFirstSlot(record);
  // The flag is raised only around RestorePreset. While it is set, the restore takes just mode,
  // target and ceiling, as the Dialog test below shows by keeping Match Gain.
  plugin.mPresets.mLoadingPreset = loadingPreset;
  plugin.RestorePreset(0);
  plugin.mPresets.mLoadingPreset = false;
  plugin.InformHostOfAllParams();
}

const iplug::IPreset* FindFactory(const Vantrel3& plugin, const std::string& name)
{
  // Linear search by exact string match; the first match wins. nullptr means there is no such
  // factory preset, which is why callers assert before dereferencing.
  for (const auto& record : plugin.mPresets.mFactoryPresets)
    if (name == record->mName)
      return record.get();
  return nullptr;
}
} // namespace

using PresetStoreTest = DataHomeTest;

TEST_F(PresetStoreTest, FactoryPresetsAreTheThirtyFiveRowsByteExact)
{
  auto plugin = NewPlugin();
  const auto& records = plugin->mPresets.mFactoryPresets;
  // ASSERT, not EXPECT: the loop indexes kFactory by the record index, so a count mismatch must
  // stop the test before it reads past the table.
  ASSERT_EQ(records.size(), std::size(kFactory));
  for (size_t i = 0; i < records.size(); ++i)
  {
    const FactoryRow& row = kFactory[i];
    SCOPED_TRACE(row.name);
    const iplug::IPreset& record = *records[i];
    EXPECT_TRUE(record.mInitialized);
    EXPECT_STREQ(record.mName, row.name);
    const std::string text = PresetDocument(row.name, row.mode, row.target, row.ceiling);
    EXPECT_EQ(ChunkText(record.mChunk), text);
    // The frame pads an odd-length text to an even length. For example, the 1091-byte Init
    // document gives pad 1 and a 1124-byte chunk (32 + 1091 + 1).
    const int pad = static_cast<int>(text.size() % 2);
    // 32 header bytes come before the text; matching the total proves nothing follows the single
    // frame.
    EXPECT_EQ(record.mChunk.Size(), 32 + static_cast<int>(text.size()) + pad) << "exactly one chunk";
  }
}

TEST_F(PresetStoreTest, FactoryPresetsReadBackIntoTheirValues)
{
  auto plugin = NewPlugin();
  struct Case { const char* name; double mode, target, ceiling; };
  // The cases cover measure modes 0, 1, 2 and 4 and the fractional ceiling -0.1, which must
  // survive the six-decimal text round trip and compare equal.
  const Case kCases[] = {{"Spotify Loud", 0, -11, -2}, {"RMS IL -10dBFS -0.1TP", 2, -10, -0.1},
                         {"Netflix 2019", 4, -27, -2}, {"EBU SL Max -12LUFS -1TP", 1, -12, -1}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const iplug::IPreset* record = FindFactory(*plugin, c.name);
    ASSERT_NE(record, nullptr);
    auto target = NewPlugin();
    // UnserializeState returns the position where it stopped reading; equal to the chunk size
    // means the whole record was consumed from position 0.
    EXPECT_EQ(target->UnserializeState(record->mChunk, 0), record->mChunk.Size());
    std::vector<double> expected = DefaultValues();
    expected[kMeasureMode] = c.mode;
    expected[kTargetLevel] = c.target;
    expected[kCeiling] = c.ceiling;
    EXPECT_EQ(ParamValues(*target), expected);
    EXPECT_STREQ(target->GetPreset(0)->mName, c.name);
  }
}

TEST_F(PresetStoreTest, SlotZeroAndTheInitPresetStartAsInit)
{
  auto plugin = NewPlugin();
  const iplug::IPreset& init = plugin->mPresets.mInitPreset;
  EXPECT_TRUE(init.mInitialized);
  EXPECT_STREQ(init.mName, "Init");
  EXPECT_EQ(ChunkText(init.mChunk), DocumentText("Init", DefaultValueTexts()));
  const iplug::IPreset* slot = plugin->GetPreset(0);
  EXPECT_TRUE(slot->mInitialized);
  EXPECT_STREQ(slot->mName, "Init");
  // Byte comparison, so slot 0 starts as a copy of the init record, not just a record with the
  // same name.
  EXPECT_TRUE(slot->mChunk.IsEqual(init.mChunk));
  EXPECT_TRUE(plugin->mPresets.mUserPresets.empty());
}

TEST_F(PresetStoreTest, PresetBarAppliesOnlyPresetParametersAndResetRestoresAll)
{
  auto plugin = NewPlugin();
  // Match Gain is moved off its default first so the test can show that the preset bar leaves it
  // alone.
  plugin->GetParam(kMatchGain)->Set(3.0);
  const iplug::IPreset* dialog = FindFactory(*plugin, "Dialog");
  ASSERT_NE(dialog, nullptr);

  plugin->mCalls.clear();
  ApplyPreset(*plugin, *dialog, true);
  EXPECT_EQ(plugin->GetParam(kMeasureMode)->Value(), 4.0);
  EXPECT_EQ(plugin->GetParam(kTargetLevel)->Value(), -24.0);
  EXPECT_EQ(plugin->GetParam(kCeiling)->Value(), -2.0);
  EXPECT_EQ(plugin->GetParam(kMatchGain)->Value(), 3.0);
  // Even a partial restore reports every parameter: all 14 in index order with kSourcePreset.
  EXPECT_EQ(plugin->mCalls, PresetResetCalls());
  EXPECT_STREQ(plugin->GetPreset(0)->mName, "Dialog");

  // Applying the init record with the flag down is a full restore, so Match Gain returns to 0
  // along with everything else.
  ApplyPreset(*plugin, plugin->mPresets.mInitPreset, false);
  EXPECT_EQ(ParamValues(*plugin), DefaultValues());
  EXPECT_STREQ(plugin->GetPreset(0)->mName, "Init");
}

TEST_F(PresetStoreTest, ImportUserPresetFillsAMissingValueWithItsDefault)
{
  auto plugin = NewPlugin();
  ValueTexts all = DefaultValueTexts();
  // The full document moves three values off their defaults. A partial import keeps only the
  // target among them, which is why that case expects targetOnly.
  all[kGUIScale].second = "2.000000";
  all[kTargetLevel].second = "-18.000000";
  all[kMatchGain].second = "5.000000";
  // A single-line document with no indentation, only two Param elements, and a name holding the
  // byte 0xE9, which the importer is expected to turn into the two bytes C3 A9.
  const std::string onlyTarget = "<?xml version=\"1.0\" ?>\n<PresetXMLTree version=\"1\">\n"
                                 "<PluginVendor>Orvalis</PluginVendor><PluginName>Vantrel3</PluginName>"
                                 "<PluginVersion>v3.0.23</PluginVersion><Preset name=\"Caf\xE9\"><Parameter>"
                                 "<Param name=\"Target Level\" val=\"-18\" />"
                                 "<Param name=\"GUI Scale\" val=\"9.999e-8\" />"
                                 "</Parameter></Preset></PresetXMLTree>\n";
  WriteTextFile(mTemp / "only-target.qxs", onlyTarget);
  WriteTextFile(mTemp / "all.qxs", DocumentText("All", all));

  struct Case { const char* name; std::string file; bool partial; bool read; const char* recordName; ValueTexts values; };
  ValueTexts targetOnly = DefaultValueTexts();
  targetOnly[kTargetLevel].second = "-18.000000";
  // On a missing file the import returns false, yet it still leaves an initialized record holding
  // the default document under an empty name.
  const Case kCases[] = {
    // GUI Scale's value equals the unset marker exactly, so it counts as absent.
    {"file names only the target", mTemp / "only-target.qxs", false, true, "Caf\xC3\xA9", targetOnly},
    {"all values, not partial", mTemp / "all.qxs", false, true, "All", all},
    {"all values, partial", mTemp / "all.qxs", true, true, "All", targetOnly},
    {"missing file", mTemp / "none.qxs", false, false, "", DefaultValueTexts()},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    iplug::IPreset record;
    // The return value says whether the file was read; the record is filled either way.
    EXPECT_EQ(plugin->ImportUserPreset(record, c.file.c_str(), c.partial), c.read);
    EXPECT_TRUE(record.mInitialized);
    EXPECT_STREQ(record.mName, c.recordName);
    EXPECT_EQ(ChunkText(record.mChunk), DocumentText(c.recordName, c.values));
  }
  EXPECT_EQ(ParamValues(*plugin), DefaultValues()) << "importing never touches the parameters";
}

TEST_F(PresetStoreTest, ImportedNamesAreCutToTheRecordSize)
{
  auto plugin = NewPlugin();
  // Both lengths overflow the name limit; the larger one shows that the cut does not depend on how
  // far the name overflows.
  for (const size_t bytes : {300u, 5000u})
  {
    SCOPED_TRACE(bytes);
    const std::string ansiName(bytes, '\xE9');  // each becomes two UTF-8 bytes
    WriteTextFile(mTemp / "long.qxs", DocumentText(ansiName, DefaultValueTexts()));
    iplug::IPreset record;
    EXPECT_TRUE(plugin->ImportUserPreset(record, (mTemp / "long.qxs").c_str(), false));
    std::string expected;
    // Builds the longest run of whole two-byte pairs that fits in 255 bytes: 127 pairs, or 254
    // bytes, because a 255th byte would split a pair.
    while (expected.size() + 2 <= 255)
      expected += "\xC3\xA9";
    EXPECT_EQ(std::string(record.mName), expected);
    // The already-cut name must pass through CopyPresetToFirstSlot unchanged.
    plugin->CopyPresetToFirstSlot(record);
    EXPECT_EQ(std::string(plugin->GetPreset(0)->mName), expected);
  }
}

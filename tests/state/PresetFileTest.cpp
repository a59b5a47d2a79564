/*
 * Tests reading and writing .qxs preset files: the exact bytes of a fresh default file, the apply,
 * load and probe modes of _LoadPresetXML, which headers and bodies are accepted, how value texts
 * are parsed, which kinds of file are read, round trips of values and names, saving under a
 * comma-decimal locale, failed writes, and a saved default seeding a new instance. Files are built
 * from ValueTexts with DocumentText, optionally edited with Replace, and loaded into a fresh
 * instance that PrepareParams has moved off its defaults. Each test then checks the parameter
 * values, the handler calls recorded in mCalls and the parameters listed in mUnreadableValues.
 */
#include <sys/stat.h>

#include "platform/os/FileSystem.h"
#include "tests/state/StateTestSupport.h"

using namespace vantrel;
using namespace vantrel::test;

namespace
{
// A preset file with GUI Scale 2 and Target Level -18, every other parameter at its
// default, except "Match Gain", which it does not name.
ValueTexts WarmValues()
{
  ValueTexts values = DefaultValueTexts();
  // Both edits come before the erase, because erasing at kMatchGain shifts the index of every
  // later entry.
  values[kGUIScale].second = "2.000000";
  values[kTargetLevel].second = "-18.000000";
  values.erase(values.begin() + kMatchGain);
  return values;
}

// Replaces only the first match; a missing match fails the test, so a case cannot quietly run
// against the unedited document.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// Parameters the tests change before loading, to see what a load resets or keeps.
void PrepareParams(Vantrel3& plugin)
{
  plugin.GetParam(kCeiling)->Set(-5.0);    // listed: falls back to its default before a load
  plugin.GetParam(kMatchGain)->Set(3.0);   // not listed: a load keeps it unless the file names it
}
} // namespace

using PresetFile = DataHomeTest;

// A fresh instance's default file must equal DocumentText("Init", DefaultValueTexts()) byte for
// byte.
TEST_F(PresetFile, DefaultPresetFileOfAFreshInstanceIsByteExact)
{
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin->SaveDefaultPresetXML(*plugin, plugin->mFormatFolder));
  EXPECT_EQ(ReadTextFile(FormatFolder() + "/default.qxs"), DocumentText("Init", DefaultValueTexts()));
}

TEST_F(PresetFile, LoadApplyAndProbeModes)
{
  const std::string path = mTemp / "Warm.qxs";
  ValueTexts file = WarmValues();
  // The file now names neither Match Gain nor Ceiling.
  file.erase(file.begin() + kCeiling);  // nor the ceiling
  WriteTextFile(path, DocumentText("Warm", file));

  // Apply sets the values without any handler call. Load calls the handler once per parameter.
  // Probe changes nothing and leaves slot 0 at "Init", yet it still reports the preset name.
  struct Case { const char* name; bool apply, probe; size_t calls; const char* slotName; bool changes; };
  const Case kCases[] = {
    {"apply (start-up)", true, false, 0, "Warm", true},
    {"load", false, false, kNumParams, "Warm", true},
    {"probe", false, true, 0, "Init", false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto plugin = NewPlugin();
    PrepareParams(*plugin);
    plugin->mCalls.clear();
    std::string name;
    EXPECT_TRUE(plugin->_LoadPresetXML(*plugin, path.c_str(), &name, c.apply, c.probe));
    EXPECT_EQ(name, "Warm");
    std::vector<double> expected = DefaultValues();
    expected[kMatchGain] = 3.0;
    // Ceiling was set to -5 but the file omits it; applying or loading takes it back to its
    // default of -1, while Match Gain, which is not listed, keeps 3.
    expected[kCeiling] = c.changes ? -1.0 : -5.0;
    if (c.changes)
    {
      expected[kGUIScale] = 2.0;
      expected[kTargetLevel] = -18.0;
    }
    EXPECT_EQ(ParamValues(*plugin), expected);
    EXPECT_EQ(plugin->mCalls.size(), c.calls);
    if (c.calls)
    {
      // The handler calls must match PresetResetCalls exactly, order included.
      EXPECT_EQ(plugin->mCalls, PresetResetCalls());
    }
    EXPECT_STREQ(plugin->GetPreset(0)->mName, c.slotName);
  }
}

TEST_F(PresetFile, HeaderRulesDecideWhetherAFileIsUsed)
{
  struct Case
  {
    const char* name;
    std::string text;
    bool accepted;
    double guiScale;  // after a load: 2 when the file's values were used
    std::vector<int> unreadable = {};  // parameters whose value was not a finite number
  };
  const std::string warm = DocumentText("Warm", WarmValues());
  // Accepted: the plug-in's own or its predecessor's name, any version text, and CR LF. Refused:
  // another name or maker, no version element, a first attribute other than name, a leading
  // comment, a byte-order mark, an empty, nested, cut or paramless file.
  const Case kCases[] = {
    {"own file", warm, true, 2.0},
    {"predecessor's file", DocumentText("Warm", WarmValues(), "Vantrel2"), true, 2.0},
    {"other plug-in name", DocumentText("Warm", WarmValues(), "Vantrel3 Pro"), false, 1.0},
    {"other maker", DocumentText("Warm", WarmValues(), "Vantrel3", "Someone"), false, 1.0},
    {"no version element", Replace(warm, "    <PluginVersion>v3.0.23</PluginVersion>\n", ""), false, 1.0},
    {"any version text", Replace(warm, "v3.0.23", "v9.9.9"), true, 2.0},
    {"first attribute is not name", Replace(warm, "<Preset name=", "<Preset x=\"\" name="), false, 1.0},
    {"comment first in Parameter", Replace(warm, "<Parameter>\n", "<Parameter><!-- c -->\n"), false, 1.0},
    // The first Param (GUI Scale) is used before the reading fails.
    {"element other than Param",
     Replace(warm, "<Param name=\"Toggle Tooltips\"", "<Parm name=\"Toggle Tooltips\""), false, 2.0},
    {"byte-order mark", "\xEF\xBB\xBF" + warm, false, 1.0},
    {"CR LF line ends", [&] {
       std::string crlf;
       for (char ch : warm)
         crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
       return crlf;
     }(), true, 2.0},
    {"empty file", "", false, 1.0},
    {"deep nesting", std::string(20000, '<'), false, 1.0},
    {"cut short", warm.substr(0, warm.size() - 12), false, 1.0},
    {"no Param names a parameter",
     warm.substr(0, warm.find("<Param ")) + "<Param name=\"Loudness\" val=\"1\" />" +
       warm.substr(warm.find("</Parameter>")),
     false, 1.0},
    // The target is taken back to its default; the rest of the file applies.
    {"target not a number", Replace(warm, "val=\"-18.000000\"", "val=\"loud\""), true, 2.0, {kTargetLevel}},
    {"target infinite", Replace(warm, "val=\"-18.000000\"", "val=\"-inf\""), true, 2.0, {kTargetLevel}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = mTemp / "case.qxs";
    WriteTextFile(path, c.text);
    auto plugin = NewPlugin();
    PrepareParams(*plugin);
    plugin->mCalls.clear();
    std::string name = "unchanged";
    // The same instance probes and then loads, so the probe's lack of effect can be seen before
    // the load acts.
    EXPECT_EQ(plugin->_LoadPresetXML(*plugin, path.c_str(), &name, false, true), c.accepted) << "probe";
    EXPECT_EQ(plugin->GetParam(kCeiling)->Value(), -5.0) << "probing changes nothing";
    EXPECT_EQ(plugin->_LoadPresetXML(*plugin, path.c_str(), &name, false, false), c.accepted) << "load";
    // Listed parameters are reset before the body is read, so Ceiling is at -1 even when the file
    // is refused.
    EXPECT_EQ(plugin->GetParam(kCeiling)->Value(), -1.0) << "listed parameters fall back first";
    EXPECT_EQ(plugin->GetParam(kGUIScale)->Value(), c.guiScale);
    EXPECT_EQ(plugin->GetParam(kMatchGain)->Value(), 3.0);
    if (c.accepted)
    {
      EXPECT_EQ(plugin->mCalls.size(), size_t{kNumParams});
    }
    else
    {
      // A refusal runs the handler for each parameter it changed all the same, so that the
      // plug-in runs with what the host and the editor are told.
      std::vector<std::pair<int, iplug::ParamSource>> changed;
      // A refusal reports only the parameters that changed: Ceiling (-5 to -1) always, and GUI
      // Scale when a Param was applied before the failure; Match Gain stayed at 3 and is absent.
      if (c.guiScale != 1.0)
        changed.emplace_back(kGUIScale, iplug::kSourcePreset);
      changed.emplace_back(kCeiling, iplug::kSourcePreset);
      EXPECT_EQ(plugin->mCalls, changed);
    }
    EXPECT_STREQ(plugin->GetPreset(0)->mName, c.accepted ? "Warm" : "Init");
    EXPECT_EQ(plugin->mUnreadableValues, c.unreadable);
    if (!c.unreadable.empty())
    {
      // An unreadable target goes back to -23 while the other values in the file still apply.
      EXPECT_EQ(plugin->GetParam(kTargetLevel)->Value(), -23.0);
    }
  }
}

// A value is a number, optionally with a unit; any other text after the number makes the whole
// value unreadable (the parameter keeps its default and is reported), not its leading number.
TEST_F(PresetFile, ValueTextsAreNumbersWithAnOptionalUnit)
{
  struct Case
  {
    const char* text;
    bool readable;
    double target = 0.0;  // when readable
  };
  // Parsing accepts blanks around the number, exponents and hexadecimal floats, with an optional
  // unit word after it. A decimal comma, a second number, a second word or punctuation makes the
  // whole value unreadable.
  const Case kCases[] = {
    {"-18", true, -18.0},
    {" -18.5 ", true, -18.5},
    {"-1.85e1", true, -18.5},
    {"-0x12p0", true, -18.0},
    {"-18.5dB", true, -18.5},
    {"-18.5 LUFS", true, -18.5},
    {"-18 %", true, -18.0},
    {"-18,5", false},
    {"-18,5 dB", false},
    {"-18.5.1", false},
    {"-18 5", false},
    {"-18 LUFS x", false},
    {"-18;", false},
    {"LUFS -18", false},
  };
  const std::string warm = DocumentText("Warm", WarmValues());
  const std::string path = mTemp / "value.qxs";
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    // Only the Target Level value is "-18.000000" in this document, so this edit replaces its text
    // alone.
    WriteTextFile(path, Replace(warm, "val=\"-18.000000\"", std::string("val=\"") + c.text + "\""));
    auto plugin = NewPlugin();
    EXPECT_TRUE(plugin->_LoadPresetXML(*plugin, path.c_str(), nullptr, false, false));
    EXPECT_EQ(plugin->GetParam(kGUIScale)->Value(), 2.0) << "the rest of the file applies";
    EXPECT_EQ(plugin->GetParam(kTargetLevel)->Value(), c.readable ? c.target : -23.0);
    EXPECT_EQ(plugin->mUnreadableValues, c.readable ? std::vector<int>{} : std::vector<int>{kTargetLevel});
  }
}

TEST_F(PresetFile, OnlyRegularFilesAreRead)
{
  auto plugin = NewPlugin();
  ASSERT_TRUE(os::CreateDirectoryIfMissing(mTemp / "folder.qxs"));
  ASSERT_EQ(::mkfifo((mTemp / "fifo.qxs").c_str(), 0600), 0);
  // A folder, a FIFO, a missing path and an empty path are all refused, even in probe mode.
  // Opening a FIFO with no writer for reading would block, so the FIFO case also shows the loader
  // never waits on it.
  for (const std::string& path : {mTemp / "folder.qxs", mTemp / "fifo.qxs", mTemp / "missing.qxs", std::string()})
  {
    SCOPED_TRACE(path);
    EXPECT_FALSE(plugin->_LoadPresetXML(*plugin, path.c_str(), nullptr, false, true));
  }
}

TEST_F(PresetFile, SaveAndLoadRoundTripsValuesAndAnsiNames)
{
  struct Case { const char* name; std::string utf8Name; std::string fileAttribute; std::string loadedName; };
  // Names are stored in Windows-1252 and turned back into UTF-8 on load; a character with no
  // mapping becomes '?', and markup characters are escaped.
  const Case kCases[] = {
    {"ascii", "Warm", "name=\"Warm\"", "Warm"},
    {"Windows-1252 letters", "Caf\xC3\xA9 \xE2\x82\xAC", "name=\"Caf\xE9 \x80\"", "Caf\xC3\xA9 \xE2\x82\xAC"},
    {"unmappable becomes ?", "\xE4\xB8\xAD", "name=\"?\"", "?"},
    // TinyXML quotes a value holding a double quote with single quotes.
    {"markup is escaped", "a<b>&\"c\"", "name='a&lt;b&gt;&amp;&quot;c&quot;'", "a<b>&\"c\""},
  };
  // One value per parameter, in index order, set on the source and expected unchanged on the
  // target.
  const std::vector<double> values = {1.25, 0.0, 3.0, 0.0, 1.0, 1.0, -16.5, -2.5, 4.2, 0.0, 1.0, 1.0, 1.0, 0.0};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    auto source = NewPlugin();
    for (int i = 0; i < kNumParams; ++i)
      source->GetParam(i)->Set(values[static_cast<size_t>(i)]);
    const std::string path = mTemp / "saved.qxs";
    ASSERT_TRUE(source->SavePresetXML(*source, path.c_str(), c.utf8Name.c_str()));
    EXPECT_NE(ReadTextFile(path).find("<Preset " + c.fileAttribute + ">"), std::string::npos);

    auto target = NewPlugin();
    std::string name;
    ASSERT_TRUE(target->_LoadPresetXML(*target, path.c_str(), &name, false, false));
    EXPECT_EQ(name, c.loadedName);
    EXPECT_EQ(ParamValues(*target), values);
  }
}

TEST_F(PresetFile, RoundTripUnderACommaLocale)
{
  // With the comma locale active the file must still use '.', as in "-16.500000", and loading must
  // read the same values back.
  ScopedCommaLocale comma;
  // The test is skipped rather than failed when no such locale can be made.
  if (!comma.Active())
    GTEST_SKIP() << "no comma-decimal locale can be made here";
  auto source = NewPlugin();
  source->GetParam(kTargetLevel)->Set(-16.5);
  source->GetParam(kMatchGain)->Set(-7.3);
  const std::string path = mTemp / "comma.qxs";
  ASSERT_TRUE(source->SavePresetXML(*source, path.c_str(), "Comma"));
  EXPECT_NE(ReadTextFile(path).find("val=\"-16.500000\""), std::string::npos);

  auto target = NewPlugin();
  ASSERT_TRUE(target->_LoadPresetXML(*target, path.c_str(), nullptr, false, false));
  EXPECT_EQ(target->GetParam(kTargetLevel)->Value(), -16.5);
  EXPECT_EQ(target->GetParam(kMatchGain)->Value(), -7.3);
}

TEST_F(PresetFile, AFailedSaveKeepsThePreviousFile)
{
  auto plugin = NewPlugin();
  const std::string path = mTemp / "keep.qxs";
  const std::string old = DocumentText("Old", WarmValues());
  WriteTextFile(path, old);
  {
    // Writes past 100 bytes fail, so the save fails partway through.
    ScopedFileSizeLimit fullDisk(100);  // writes beyond 100 bytes fail as on a full disk
    EXPECT_FALSE(plugin->SavePresetXML(*plugin, path.c_str(), "New"));
  }
  // The old file is left intact, and the folder still holds only two entries, so any temporary
  // file written during the attempt was removed.
  EXPECT_EQ(ReadTextFile(path), old);
  EXPECT_EQ(os::ListDirectory(mTemp.Path()).size(), 2u) << "no temporary file is left (Vantrel3 folder + file)";

  // A device path is refused, and so are a missing parent folder and an empty folder path.
  EXPECT_FALSE(plugin->SavePresetXML(*plugin, "/dev/full", "New")) << "a device is never replaced";
  EXPECT_FALSE(plugin->SavePresetXML(*plugin, (mTemp / "missing/x.qxs").c_str(), "New"));
  EXPECT_FALSE(plugin->SaveDefaultPresetXML(*plugin, "")) << "no folder, no file operation";
}

TEST_F(PresetFile, LongNamesSaveAndLoadCutToTheSlotSize)
{
  // Each two-byte pair in the UTF-8 name becomes one byte in the file, so a 300-byte name is
  // stored as 150 bytes.
  for (const size_t bytes : {300u, 5000u})
  {
    SCOPED_TRACE(bytes);
    std::string name;
    while (name.size() < bytes)
      name += "\xC3\xA9";  // one Windows-1252 byte each in the file
    auto plugin = NewPlugin();
    const std::string path = mTemp / "long.qxs";
    ASSERT_TRUE(plugin->SavePresetXML(*plugin, path.c_str(), name.c_str()));
    EXPECT_NE(ReadTextFile(path).find(std::string(bytes / 2, '\xE9')), std::string::npos);
    std::string loaded;
    ASSERT_TRUE(plugin->_LoadPresetXML(*plugin, path.c_str(), &loaded, false, false));
    // The loaded name is cut to 254 UTF-8 bytes; 254 is even, so the cut falls between pairs and
    // keeps 127 whole characters.
    EXPECT_EQ(loaded, name.substr(0, 254));
    EXPECT_EQ(std::string(plugin->GetPreset(0)->mName), name.substr(0, 254));
  }
}

TEST_F(PresetFile, ANewInstanceStartsFromTheSavedDefault)
{
  {
    auto first = NewPlugin();
    first->GetParam(kCeiling)->Set(-3.0);
    first->GetParam(kGUIScale)->Set(1.5);
    first->GetParam(kMatchGain)->Set(2.0);
    // The default file is saved with Ceiling -3, GUI Scale 1.5 and Match Gain 2.
    ASSERT_TRUE(first->SaveDefaultPresetXML(*first, first->mFormatFolder));
  }
  auto second = NewPlugin();
  EXPECT_EQ(second->GetParam(kCeiling)->Value(), -3.0);
  EXPECT_EQ(second->GetParam(kGUIScale)->Value(), 1.5);
  EXPECT_EQ(second->GetParam(kMatchGain)->Value(), 2.0);
  // The mGUIScale copy follows the loaded GUI Scale as well, not only the parameter.
  EXPECT_EQ(second->mGUIScale.load(), 1.5);
  EXPECT_STREQ(second->GetPreset(0)->mName, "Init");
  iplug::IByteChunk chunk;
  ASSERT_TRUE(second->SerializeState(chunk));
  // Slot 0 keeps the name "Init", yet it holds the serialized state of the loaded values.
  EXPECT_TRUE(second->GetPreset(0)->mChunk.IsEqual(chunk)) << "slot 0 holds the loaded state";
}

TEST_F(PresetFile, AFolderNamedLikeTheDefaultPresetIsIgnored)
{
  // A folder at the default preset's path is not read, so the instance starts at the defaults in
  // the "Init" slot.
  ASSERT_TRUE(os::CreateDirectories(FormatFolder() + "/default.qxs"));
  auto plugin = NewPlugin();
  EXPECT_EQ(ParamValues(*plugin), DefaultValues());
  EXPECT_STREQ(plugin->GetPreset(0)->mName, "Init");
}

/*
 * Checks that a host's name maps to a numeric host id, and an id to a display name, against a copy
 * of the host table. The tests expect a case-insensitive substring search that tries rows in table
 * order, so the first row whose substring appears wins. Overlapping names pin that order. A null
 * name gives 0, names are cut to 255 bytes before matching, and ids outside 1 to 60 display as
 * "Unknown".
 */
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "plugin/HostId.h"

using vantrel::GetHostDisplayName;
using vantrel::HostIdFromName;

namespace
{
// One table row: the lowercase substring searched for, the id it gives and the display name for
// that id.
struct HostRow
{
  const char* substring;
  int id;
  const char* display;
};

// The published host table, in the order the substrings are tested.
const HostRow kHostRows[] = {
  {"vst live", 57, "VST Live"},
  {"reaper", 1, "Reaper"},
  {"protools", 2, "Protools"},
  {"cubase", 3, "Cubase"},
  {"nuendo", 4, "Nuendo"},
  {"cakewalk", 5, "Cakewalk"},
  {"vegas", 6, "Vegas"},
  {"fruity", 7, "FL Studio"},
  {"samplitude", 8, "Samplitude"},
  {"live", 9, "Ableton Live"},
  {"tracktion", 10, "Tracktion"},
  {"ntracks", 11, "n-Track Studio"},
  {"melodyne", 12, "Melodyne"},
  {"vstmanlib", 13, "Vst-Scanner"},
  {"aulab", 14, "Aulab"},
  {"forte", 15, "Forte"},
  {"chainer", 16, "Chainer"},
  {"audition", 17, "Audition"},
  {"orion", 18, "Orion"},
  {"bias", 19, "Bias"},
  {"sawstudio", 20, "Sawstudio"},
  {"logic", 21, "Logic Pro"},
  {"garageband", 22, "Garageband"},
  {"digital", 23, "Digital Performer"},
  {"audiomulch", 25, "Audiomulch"},
  {"presonus", 26, "Studio One"},
  {"vst3plugintesthost", 27, "Vst3 Test Host"},
  {"ardour", 28, "Ardour"},
  {"renoise", 29, "Renoise"},
  {"openmpt", 30, "OpenMPT"},
  {"wavelab elements", 32, "Wavelab Elements"},
  {"wavelab", 31, "Wavelab"},
  {"twistedwave", 33, "TwistedWave"},
  {"bitwig studio", 34, "Bitwig Studio"},
  {"reason", 36, "Reason"},
  {"gwvst", 37, "GoldWave"},
  {"waveform", 38, "Waveform"},
  {"audacity", 39, "Audacity"},
  {"acoustica", 40, "Acoustica"},
  {"plugindoctor", 41, "Plugindoctor"},
  {"izotope rx", 42, "Izotope RX"},
  {"savihost", 43, "Savihost"},
  {"blue cat's vst host", 44, "Blue Cat's Vst Host"},
  {"sadie", 45, "Sadie"},
  {"spectralayers", 46, "SpectraLayers"},
  {"vsthost", 47, "VSTHost"},
  {"vst plugin analyser", 48, "VST Plugin Analyser"},
  {"wavosaur", 49, "Wavosaur"},
  {"mixbus32c", 50, "Mixbus32C"},
  {"kv_elementfx", 51, "Kushview Element"},
  {"element", 51, "Kushview Element"},
  {"juce vst host", 52, "Juce VST Host"},
  {"komplete kontrol", 53, "NI Komplete Kontrol"},
  {"vst3shell", 54, "VST3Shell"},
  {"com.uaudio.luna", 55, "Luna"},
  {"audiogridderserver", 56, "AudioGridderServer"},
  {"equalizer apo", 58, "Equalizer APO"},
  {"architect", 59, "Architect"},
  {"izotope vst3 host", 60, "Izotope VST3 Host"},
  {"standalone", 24, "Standalone"},
  {"www", 35, "WWW"},
};

// Uppercases ASCII letters only. The cast to unsigned char keeps bytes above 127 valid input for
// toupper.
std::string Upper(const char* text)
{
  std::string s(text);
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
} // namespace

TEST(HostId, EverySubstringInsideOtherUpperCaseTextGivesItsHost)
{
  // Indexed directly by id, so it needs one slot past the largest id, 60. Slot 0 is never checked.
  bool seen[61] = {};
  for (const HostRow& row : kHostRows)
  {
    SCOPED_TRACE(row.substring);
    // "Q" and "7" are part of no substring, so only the row itself can match.
    const std::string embedded = "Q7 " + Upper(row.substring) + " 7Q";
    // Surrounding text and upper case show the match is a case-insensitive substring search, not a
    // whole-name compare.
    EXPECT_EQ(HostIdFromName(embedded.c_str()), row.id);
    EXPECT_EQ(HostIdFromName(row.substring), row.id);
    std::string display;
    GetHostDisplayName(row.id, display);
    EXPECT_EQ(display, row.display);
    seen[row.id] = true;
  }
  // Every id from 1 to 60 needs a row. Id 51 has two, because two substrings name the same host.
  for (int id = 1; id <= 60; ++id)
    EXPECT_TRUE(seen[id]) << "id " << id << " has no row";
}

TEST(HostId, TheTestOrderDecidesBetweenRows)
{
  struct Case
  {
    const char* name;
    int id;
  };
  // "Olive" gives 9, which shows there is no word-boundary check. "cakewalk live" gives 5 because
  // "cakewalk" comes before "live". "Standalone www" gives 24 and "www reaper" gives 1 because
  // "standalone" and "www" are tried last.
  const Case kCases[] = {
    {"REAPER", 1},
    {"Reaper64", 1},
    {"", 0},
    {"Steinberg VST Live Pro", 57},     // also contains "live"
    {"Ableton Live 11", 9},
    {"ardour live", 9},                 // "live" is tested before "ardour"
    {"Ardour 8", 28},
    {"Olive", 9},
    {"cakewalk live", 5},
    {"WaveLab Elements 11", 32},        // not 51, although it contains "element"
    {"WaveLab Pro 11", 31},
    {"Element", 51},
    {"KV_ElementFX", 51},
    {"Standalone www", 24},
    {"www reaper", 1},
    {"ProTools", 2},                     // what the AAX deliverable passes
    {"Pro Tools", 0},                    // the space breaks "protools"
    {"FL Studio", 0},                    // FL Studio is found by "fruity" only
    {"Fruity Wrapper", 7},
    {"PreSonus Studio One", 26},
    {"Logic Pro X", 21},
    {"Caf\xC3\xA9 REAPER", 1},          // bytes above 127 are copied unchanged
    {"CUBAS\xC3\x89", 0},               // accented capitals are not lowered
    {"\xFF\x80", 0},
    {"Some Host", 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostIdFromName(c.name), c.id);
  }
}

TEST(HostId, NullAndOverlongNamesAreSafe)
{
  EXPECT_EQ(HostIdFromName(nullptr), 0);
  // Names are cut to 255 bytes before matching: a substring ending after that is not seen.
  const std::string padding(250, 'x');
  // 250 padding bytes plus the 6-byte name end at byte 256, one past the cut, so the last letter
  // is lost and nothing matches. With 249 bytes of padding the name ends exactly at byte 255 and
  // is found.
  EXPECT_EQ(HostIdFromName((padding + "REAPER").c_str()), 0);
  EXPECT_EQ(HostIdFromName((padding.substr(0, 249) + "REAPER").c_str()), 1);
  const std::string huge(100000, 'Z');
  // A name far past the cut, with no substring in its first 255 bytes, gives 0.
  EXPECT_EQ(HostIdFromName(huge.c_str()), 0);
}

TEST(HostId, DisplayNameIsUnknownOutsideTheTableAndReplacesTheText)
{
  // Ids below 1, above 60, and far outside the table in both directions.
  for (int id : {0, -1, 61, 1000, -1000})
  {
    SCOPED_TRACE(id);
    std::string out = "previous text";
    // The output is overwritten, not appended to, both for unknown ids and for a known one.
    GetHostDisplayName(id, out);
    EXPECT_EQ(out, "Unknown");
  }
  std::string out = "previous text";
  GetHostDisplayName(2, out);
  EXPECT_EQ(out, "Protools");
}

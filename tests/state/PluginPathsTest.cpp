/*
 * Tests how the plug-in picks, creates and uses its per-user data folder and format folder from
 * XDG_DATA_HOME or HOME, along with the features that rest on them: the plugin.ini HasUI switch,
 * the saved default preset, the about text, the update check and opening a folder on the desktop.
 * Folders are resolved while an instance is built, so each test sets the environment with
 * ScopedEnv and a TempDir before it constructs RecordingPlugin or NewPlugin. FakeDesktop swaps in
 * recording hooks for the desktop calls. MatchesShape and Lines let the about text be checked line
 * by line even where build data varies.
 */
#include <algorithm>
#include <climits>
#include <filesystem>
#include <cctype>
#include <sstream>

#include <unistd.h>

#include "platform/os/Desktop.h"
#include "platform/os/FileSystem.h"
#include "tests/state/StateTestSupport.h"

using namespace vantrel;
using namespace vantrel::test;

namespace
{
// Records launches instead of starting programs; always online.
class FakeDesktop
{
public:
  // Installs hooks whose launch callback stores the argument vector and reports success, and whose
  // second callback always reports true; SetDesktopHooks returns the hooks it replaced, and they
  // are kept so the destructor can put them back.
  FakeDesktop()
  {
    mPrevious = os::SetDesktopHooks({
      [this](const std::vector<std::string>& argv) { mLaunches.push_back(argv); return true; },
      [] { return true; },
    });
  }
  // Restoring here limits the fake to its own scope; if two fakes were nested, they would have to
  // be destroyed in reverse order of creation to end with the real hooks.
  ~FakeDesktop() { os::SetDesktopHooks(std::move(mPrevious)); }
  // One entry per launch, in call order, each holding the full argument vector that would have
  // been started.
  std::vector<std::vector<std::string>> mLaunches;

private:
  os::DesktopHooks mPrevious;
};

// Matches text against a shape: 'A' an upper-case letter, 'a' a lower-case letter, '9' a
// digit, '_' a blank or a digit; any other character stands for itself.
bool MatchesShape(const std::string& text, const std::string& shape)
{
  // A length mismatch fails at once, which also lets the loop index text and shape with the same
  // i.
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i)
  {
    // The std::is* functions are undefined for negative char values, so each byte is widened
    // through unsigned char first.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // For example, shape "_9" accepts " 5" and "15", but it rejects "5 " because a blank may stand
    // only where '_' is.
    const bool ok = shape[i] == 'A'   ? std::isupper(c) != 0
                    : shape[i] == 'a' ? std::islower(c) != 0
                    : shape[i] == '9' ? std::isdigit(c) != 0
                    : shape[i] == '_' ? (c == ' ' || std::isdigit(c) != 0)
                                      : text[i] == shape[i];
    if (!ok)
      return false;
  }
  return true;
}

// Splits at '\n' with getline; a final newline adds no empty element, so "a\n\nb\n" gives the
// three lines "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}
} // namespace

using PluginPaths = DataHomeTest;

// The first instance creates the data folder and then the format folder inside it; the second
// finds both already present.
TEST(PluginPathsFolders, AreCreatedOneLevelAtATimeUnderAnExistingXdgDataHome)
{
  TempDir temp;
  ScopedEnv xdg("XDG_DATA_HOME", temp.Path().c_str());
  RecordingPlugin first;
  EXPECT_EQ(first.mDataFolder, temp / "Vantrel3");
  EXPECT_EQ(first.mFormatFolder, temp / "Vantrel3/VST3");
  EXPECT_TRUE(os::IsDirectory(first.mFormatFolder));

  RecordingPlugin second;  // finds both and creates nothing
  EXPECT_EQ(second.mFormatFolder, first.mFormatFolder);
  // The data folder lists only the format folder, so the second construction added nothing next to
  // it.
  EXPECT_EQ(os::ListDirectory(temp / "Vantrel3"), std::vector<std::string>{"VST3"});
}

TEST(PluginPathsFolders, NothingIsCreatedAboveAHomeOrXdgFolderThatExists)
{
  // Each case decides which variables are set and where they point; the "home" folder is always
  // created, so the cases differ only in their environment.
  struct Case
  {
    const char* mWhat;
    const char* mXdg;   // below the temporary folder; null: unset
    const char* mHome;  // below the temporary folder; null: unset
    const char* mMade;  // the format folder made below the temporary folder; null: nothing made
  };
  // Only the third case has an existing base folder (HOME), so only it creates anything: the
  // .local/share chain and the plug-in folders below it.
  const Case cases[] = {
    {"a home that does not exist", nullptr, "nonexistent/x", nullptr},
    {"an XDG folder that does not exist", "missing/share", "home", nullptr},
    {"a home without .local/share", nullptr, "home", "home/.local/share/Vantrel3/VST3"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mWhat);
    TempDir temp;
    std::filesystem::create_directory(temp / "home");
    const std::string xdgPath = c.mXdg ? temp / c.mXdg : std::string();
    const std::string homePath = c.mHome ? temp / c.mHome : std::string();
    // A null value unsets the variable for the lifetime of the ScopedEnv.
    ScopedEnv xdg("XDG_DATA_HOME", c.mXdg ? xdgPath.c_str() : nullptr);
    ScopedEnv home("HOME", c.mHome ? homePath.c_str() : nullptr);
    RecordingPlugin plugin;
    // Whether or not a folder could be made, the instance starts at the default values.
    EXPECT_EQ(ParamValues(plugin), DefaultValues());
    std::vector<std::string> made;
    // Records every entry below the temporary folder relative to it; the +1 drops the separator
    // after the prefix.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.Path()))
      made.push_back(entry.path().string().substr(temp.Path().size() + 1));
    std::vector<std::string> expected = {"home"};
    // Walks up from the deepest folder by cutting at the last '/', stopping at "home". The third
    // case thus expects the format folder, its parent, home/.local/share and home/.local.
    if (c.mMade)
      for (std::string path = c.mMade; path != "home"; path = path.substr(0, path.rfind('/')))
        expected.push_back(path);
    // Both lists are sorted because the order in which directory entries are iterated is
    // unspecified.
    std::sort(made.begin(), made.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
  }
}

TEST(PluginPathsFolders, AStandInHostsPolicyMakesNoFolderAndAppliesNoUserDefault)
{
  TempDir temp;
  ScopedEnv xdg("XDG_DATA_HOME", temp.Path().c_str());
  {
    // This instance saves its current state, limiter off, as default.qxs in the format folder.
    RecordingPlugin daw;  // makes the folders; its default preset turns the limiter off
    daw.GetParam(kLimiter)->Set(0.0);
    ASSERT_TRUE(daw.SaveDefaultPresetXML(daw, daw.mFormatFolder));
    EXPECT_EQ(daw.DefaultPresetPath(), temp / "Vantrel3/VST3/default.qxs");
  }
  {
    RecordingPlugin next;  // a DAW's next instance applies it
    // Because a new instance reads default.qxs during construction, the limiter starts at 0.
    EXPECT_EQ(next.GetParam(kLimiter)->Value(), 0.0);
  }
  // SetUserDataPolicy returns the policy it replaces. The normal policy is saved here and restored
  // after standIn is built, and that restore hands back the policy standIn was built under.
  const os::UserDataPolicy saved = os::SetUserDataPolicy({false, false});
  std::filesystem::remove_all(temp / "Vantrel3/VST3");
  RecordingPlugin standIn;
  const os::UserDataPolicy standInPolicy = os::SetUserDataPolicy(saved);
  EXPECT_FALSE(standInPolicy.mCreateFolders);
  EXPECT_EQ(ParamValues(standIn), DefaultValues());
  EXPECT_EQ(standIn.mFormatFolder, temp / "Vantrel3/VST3") << "the folders are still named";
  EXPECT_FALSE(std::filesystem::exists(temp / "Vantrel3/VST3")) << "and not made";
}

// With both variables unset there is no base, so both folder paths stay empty; the ini read falls
// back to 1 and saving the default fails without touching any file.
TEST(PluginPathsFolders, WithoutABaseNoFolderAndNoFileOperation)
{
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  RecordingPlugin plugin;
  EXPECT_TRUE(plugin.mDataFolder.empty());
  EXPECT_TRUE(plugin.mFormatFolder.empty());
  EXPECT_EQ(plugin.ReadHasUIFromIni(), 1);
  EXPECT_FALSE(plugin.SaveDefaultPresetXML(plugin, plugin.mFormatFolder));
  EXPECT_EQ(ParamValues(plugin), DefaultValues());
}

TEST(PluginPathsFolders, AFileBlockingTheDataFolderIsNotReported)
{
  TempDir temp;
  ScopedEnv xdg("XDG_DATA_HOME", temp.Path().c_str());
  // A plain file occupies the data-folder path, so nothing can be created below it.
  WriteTextFile(temp / "Vantrel3", "not a folder");
  RecordingPlugin plugin;
  // The path is still reported as the data folder, yet the format folder is not a directory, the
  // blocking file's content is left unchanged, and the reads and saves fall back as they do
  // without a base.
  EXPECT_EQ(plugin.mDataFolder, temp / "Vantrel3");
  EXPECT_FALSE(os::IsDirectory(plugin.mFormatFolder));
  EXPECT_EQ(ReadTextFile(temp / "Vantrel3"), "not a folder");
  EXPECT_EQ(plugin.ReadHasUIFromIni(), 1);
  EXPECT_FALSE(plugin.SaveDefaultPresetXML(plugin, plugin.mFormatFolder));
}

TEST_F(PluginPaths, PluginIniGivesTheLastHasUINumber)
{
  struct Case { const char* name; std::string text; int expected; };
  // The cases show the parsing rules. The last HasUI= line that holds a number wins. The key must
  // start the line, in exact case, with '=' right after it. Blanks after '=' are skipped, and
  // digits are read in decimal up to the first non-digit, so "0x1" gives 0 and "7abc" gives 7.
  // Values out of range clamp to INT_MAX or INT_MIN. With no usable line the result is 1.
  const Case kCases[] = {
    {"off", "HasUI=0\n", 0},
    {"last line wins", "HasUI=1\nHasUI=0\n", 0},
    {"a line without a number is skipped", "HasUI=0\nHasUI=\n", 0},
    {"two", "HasUI=2", 2},
    {"minus one", "HasUI=-1\n", -1},
    {"blank before the key", " HasUI=0\n", 1},
    {"lower-case key", "hasui=0\n", 1},
    {"blank before the equals sign", "HasUI =0\n", 1},
    {"blanks after the equals sign", "HasUI=   0\n", 0},
    {"hexadecimal reads its leading zero", "HasUI=0x1\n", 0},
    {"trailing text is ignored", "HasUI=7abc\n", 7},
    {"CR LF", "Other=1\r\nHasUI=0\r\n", 0},
    {"empty file", "", 1},
    {"overflow clamps", "HasUI=99999999999999999999\n", INT_MAX},
    {"negative overflow clamps", "HasUI=-99999999999999999999\n", INT_MIN},
    {"a long line arrives in pieces", std::string(2047, 'x') + "HasUI=0\n", 0},
    {"a key split across pieces", std::string(2045, 'x') + "HasUI=0\n", 1},
  };
  // One instance serves every case because ReadHasUIFromIni reads the file again on each call.
  auto plugin = NewPlugin();
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    WriteTextFile(DataFolder() + "/plugin.ini", c.text);
    EXPECT_EQ(plugin->ReadHasUIFromIni(), c.expected);
  }
  std::remove((DataFolder() + "/plugin.ini").c_str());
  EXPECT_EQ(plugin->ReadHasUIFromIni(), 1) << "missing file";
  // A folder standing where plugin.ini would be is treated like a missing file.
  ASSERT_TRUE(os::CreateDirectoryIfMissing(DataFolder() + "/plugin.ini"));
  EXPECT_EQ(plugin->ReadHasUIFromIni(), 1) << "a folder of that name";
}

// HasUI is read while the instance is built: without plugin.ini the editor exists, and after
// HasUI=0 is written the next instance has none.
TEST_F(PluginPaths, HasUIZeroTurnsTheEditorOffForTheNextInstance)
{
  EXPECT_TRUE(NewPlugin()->HasUI());
  os::CreateDirectories(DataFolder());
  WriteTextFile(DataFolder() + "/plugin.ini", "HasUI=0\n");
  EXPECT_FALSE(NewPlugin()->HasUI());
}

TEST_F(PluginPaths, AboutTextLineByLine)
{
  struct Case { double rate; const char* delay; const char* rateText; };
  // With a latency of 127 samples, 127/48000 s is 2.646 ms, shown as 2.6, and 127/44100 s is 2.880
  // ms, shown as 2.9.
  const Case kCases[] = {{48000.0, "Plugin delay: 127 smp (2.6 ms)", "Sample Rate: 48000.00 Hz"},
                         {44100.0, "Plugin delay: 127 smp (2.9 ms)", "Sample Rate: 44100.00 Hz"}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.rate);
    auto plugin = NewPlugin();
    plugin->SetSampleRate(c.rate);
    plugin->SetBlockSize(512);
    plugin->SetChannelConnections(2, 2);
    plugin->SetLatency(127);
    const std::string text = plugin->GetAboutText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    // Seventeen lines, two of them empty separators; the text's final newline adds no extra line
    // in Lines.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "Manufacturer: Orvalis");
    EXPECT_EQ(lines[1], "Plugin name: Vantrel3");
    EXPECT_EQ(lines[2], "Version: 3.0.23");
    // Build date and time change with every build, so only their shape is checked; "_9" allows a
    // day padded with a blank.
    EXPECT_TRUE(MatchesShape(lines[3], "Build date: Aaa _9 9999")) << lines[3];
    EXPECT_TRUE(MatchesShape(lines[4], "Build time: 99:99:99")) << lines[4];
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Format: VST3 x64 (INTEL, NANOVG, OPENGL)");
    EXPECT_EQ(lines[7], "Host: Unknown");
    EXPECT_EQ(lines[8], "Channels: 2-2 (2-2)");
    EXPECT_EQ(lines[9], c.delay);
    EXPECT_EQ(lines[10], c.rateText);
    EXPECT_EQ(lines[11], "Block Size: 512 smp");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], "Trademarks:");
    EXPECT_EQ(lines[14], "VST/VST3: Steinberg Media Technologies GmbH");
    EXPECT_EQ(lines[15], "AAX: Avid Technology Inc.");
    EXPECT_EQ(lines[16], "AU: Apple Inc.");
  }
}

TEST_F(PluginPaths, VersionCheckAddressAndNoRequestWithoutAnEditor)
{
  auto plugin = NewPlugin();
  EXPECT_EQ(plugin->GetUpdateCheckURL(), "https://orvalis.example/productversioncheck?product=Vantrel3&version=3.0.23");
  FakeDesktop desktop;
  // Without an editor, OpenUpdateCheckURL returns false and launches nothing, so the fake records
  // no launch.
  EXPECT_FALSE(plugin->OpenUpdateCheckURL());
  EXPECT_TRUE(desktop.mLaunches.empty()) << "no editor: nothing is opened";
}

// The folder name holds quotes, a semicolon, $( ), backticks, &, | and angle brackets. A shell
// parsing it would run the two touch commands and leave marker files.
TEST(PluginPathsFolders, AFolderWithShellMetacharactersOpensAsOneArgument)
{
  TempDir temp;
  const std::string base = temp / "a b;$(touch pwned)`touch pwned2`&|<x>'\"";
  ASSERT_TRUE(std::filesystem::create_directory(base));
  ScopedEnv xdg("XDG_DATA_HOME", base.c_str());
  RecordingPlugin plugin;
  ASSERT_TRUE(os::IsDirectory(plugin.mDataFolder));
  FakeDesktop desktop;
  EXPECT_TRUE(os::OpenAddress(os::FileAddress(plugin.mDataFolder)));
  ASSERT_EQ(desktop.mLaunches.size(), 1u);
  EXPECT_EQ(desktop.mLaunches[0], (std::vector<std::string>{"xdg-open", "file://" + base + "/Vantrel3"}));
  EXPECT_FALSE(os::PathExists(temp / "pwned"));
  // The current directory is checked as well, since a command run from a shell would create its
  // file there.
  EXPECT_FALSE(os::PathExists("pwned"));
}

// Both overloads must give the same text; an invalid byte becomes U+FFFD, each result is freed
// with FreeWidePath, and FreeWidePath also accepts nullptr.
TEST(PluginPathsConversion, Utf8PathToWideKeepsEveryCharacter)
{
  struct Case { const char* name; std::string utf8; std::u16string wide; };
  const Case kCases[] = {
    {"empty", "", u""},
    {"ascii", "/tmp/a.qxs", u"/tmp/a.qxs"},
    {"non-ASCII", "/home/j\xC3\xB6rg/\xE2\x82\xAC/\xF0\x9F\x8E\xB5.qxs", u"/home/j\u00F6rg/\u20AC/\U0001F3B5.qxs"},
    {"invalid byte", "/tmp/\xFF", u"/tmp/\uFFFD"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    char16_t* fromPointer = UTF8PathToWide(c.utf8.c_str());
    // The temporary string is destroyed before fromCopy is read, so the result must not point into
    // its argument.
    char16_t* fromCopy = UTF8PathToWide(std::string(c.utf8));
    EXPECT_EQ(std::u16string(fromPointer), c.wide);
    EXPECT_EQ(std::u16string(fromCopy), c.wide);
    FreeWidePath(fromPointer);
    FreeWidePath(fromCopy);
  }
  FreeWidePath(nullptr);
}

// File names are bytes: presets are saved, loaded and listed under names and folders that are
// UTF-8, that are not (a Latin-1 byte, a cut sequence) and that hold a newline.
TEST_F(PluginPaths, PresetFilesWorkUnderNonAsciiPaths)
{
  struct Case
  {
    const char* what;
    std::string folder;
    std::string name;
  };
  const Case kCases[] = {
    {"UTF-8", "J\xC3\xB6rg \xE2\x82\xAC", "Pr\xC3\xA9set"},
    {"Latin-1 byte", "J\xF6rg", "M\xE9lange"},
    {"cut UTF-8 sequence", "cut", "M\xC3lange\xE2\x82"},
    {"newline", "two\nlines", "one\nmore"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    auto plugin = NewPlugin();
    const std::string folder = mTemp / c.folder;
    ASSERT_TRUE(os::CreateDirectoryIfMissing(folder));
    const std::string path = folder + "/" + c.name + ".qxs";
    plugin->GetParam(kTargetLevel)->Set(-14.0);
    // The file is saved under a path made of these bytes and loaded into a separate instance,
    // which proves the value really came from disk.
    ASSERT_TRUE(plugin->SavePresetXML(*plugin, path.c_str(), "x"));
    auto other = NewPlugin();
    ASSERT_TRUE(other->_LoadPresetXML(*other, path.c_str(), nullptr, false, false));
    EXPECT_EQ(other->GetParam(kTargetLevel)->Value(), -14.0);

    // The same file in the data folder is listed as a user preset.
    const std::string listed = os::JoinPath(other->mDataFolder, c.name + ".qxs");
    // Saved under the preset name "x", so the listing shows the name taken from the file, not the
    // file name.
    ASSERT_TRUE(plugin->SavePresetXML(*plugin, listed.c_str(), "x"));
    other->RescanUserPresets();
    ASSERT_EQ(other->mPresets.mUserPresets.size(), 1u);
    EXPECT_STREQ(other->mPresets.mUserPresets[0]->mName, "x");
    // Deleting the file keeps the data folder empty for the next case, whose rescan must again
    // find exactly one preset.
    ASSERT_EQ(::unlink(listed.c_str()), 0);
  }
}

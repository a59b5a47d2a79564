// The offline host starts from the factory defaults wherever it runs: the user's default preset
// counts only with --user-default, and no run makes folders in the user's data folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/offline/AudioFile.h"
#include "host/offline/Programme.h"
#include "tests/offline/RunHost.h"
#include "tests/os/TempDir.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::kExitOk;
using vantrel::test::ScopedEnv;

// Every entry under dir, as paths relative to dir and sorted, so two listings compare equal
// exactly when nothing was added or removed anywhere below it.
std::vector<std::string> Listing(const fs::path& dir)
{
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(entry.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh folder with three parts: data/Vantrel3/VST3, where a default preset sits
// once XDG_DATA_HOME points at data; an empty folder; and a home. It also gets a short float WAV
// test input at 48 kHz.
class UserDefault : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir = FreshTestFolder("vantrel3-userdefault");
    fs::create_directories(mDir / "data/Vantrel3/VST3");
    fs::create_directories(mDir / "empty");
    fs::create_directories(mDir / "home");
    mInput = (mDir / "in.wav").string();
    std::string error;
    ASSERT_TRUE(vantrel::offline::WriteAudioFile(mInput, vantrel::offline::MakeSine(48000, 1.0, 1000, -20, 2), 48000,
                                                 vantrel::offline::kFloatWavFormat, error))
      << error;
  }
  void TearDown() override { fs::remove_all(mDir); }

  // The user's default preset as "Save as default" leaves it: limiter off, Match Gain +9.
  void SaveLoudDefault() const
  {
    // The host itself writes the preset through --save-preset, so the file has the host's own
    // format. Match Gain 9 makes it show in the JSON output, unlike the factory settings.
    const RunResult r = RunHost({mInput, "--quiet", "--set", "Limiter off/on=0", "--set", "Match Gain=9",
                                 "--save-preset", DefaultPreset()});
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
  }
  std::string DefaultPreset() const { return (mDir / "data/Vantrel3/VST3/default.qxs").string(); }

  fs::path mDir;
  std::string mInput;
};

TEST_F(UserDefault, CountsOnlyWhenAskedFor)
{
  const std::vector<std::string> run = {mInput, "--quiet", "--json", "--preset", "EBU R128 IL"};
  std::vector<std::string> asked = run;
  asked.push_back("--user-default");

  // Output captured with XDG_DATA_HOME on an empty folder; every later run is compared with it.
  RunResult factory;
  {
    ScopedEnv xdg("XDG_DATA_HOME", (mDir / "empty").c_str());
    factory = RunHost(run);
    ASSERT_EQ(factory.mCode, kExitOk) << factory.mErr;
    // With --user-default and no preset, the run still exits OK with a warning and the factory
    // output, and it creates nothing in the empty folder.
    const RunResult none = RunHost(asked);
    EXPECT_EQ(none.mCode, kExitOk) << none.mErr;
    EXPECT_NE(none.mErr.find("warning: --user-default: there is no user's default preset"), std::string::npos)
      << none.mErr;
    EXPECT_EQ(none.mOut, factory.mOut) << "the factory defaults";
    EXPECT_EQ(Listing(mDir / "empty"), std::vector<std::string>{}) << "no folder made";
  }

  // This ScopedEnv lasts to the end of the test, so every run from here on sees the saved preset.
  ScopedEnv xdg("XDG_DATA_HOME", (mDir / "data").c_str());
  SaveLoudDefault();
  const RunResult plain = RunHost(run);
  EXPECT_EQ(plain.mCode, kExitOk) << plain.mErr;
  EXPECT_EQ(plain.mOut, factory.mOut) << "the user's default preset is not applied unasked";
  EXPECT_EQ(plain.mErr.find("default preset"), std::string::npos) << plain.mErr;

  // Only the flag applies the preset: stderr names its path and the JSON shows match_gain 9.
  const RunResult applied = RunHost(asked);
  EXPECT_EQ(applied.mCode, kExitOk) << applied.mErr;
  EXPECT_NE(applied.mErr.find("vantrel3-host: applying the user's default preset"), std::string::npos)
    << applied.mErr;
  EXPECT_NE(applied.mErr.find(DefaultPreset()), std::string::npos) << applied.mErr;
  EXPECT_NE(applied.mOut.find("\"match_gain\": 9"), std::string::npos) << applied.mOut;

  // A file that is not a preset: a warning, and the factory defaults.
  vantrel::test::WriteTextFile(DefaultPreset(), "not a preset");
  // An unreadable preset is not fatal: exit OK, a warning, and the factory output.
  const RunResult refused = RunHost(asked);
  EXPECT_EQ(refused.mCode, kExitOk) << refused.mErr;
  EXPECT_NE(refused.mErr.find("is not a Vantrel3 preset file"), std::string::npos) << refused.mErr;
  EXPECT_EQ(refused.mOut, factory.mOut);
}

TEST_F(UserDefault, NoRunMakesAFolder)
{
  struct Case
  {
    const char* mWhat;
    std::string mHome;
    // ScopedEnv receives this pointer as it is, so a null pointer unsets the variable.
    const char* mXdg;  // null: unset
  };
  const Case cases[] = {
    {"a home that does not exist", (mDir / "nonexistent/x").string(), nullptr},
    {"an empty home", (mDir / "home").string(), nullptr},
    {"an XDG folder that does not exist", (mDir / "home").string(), "/nonexistent-xdg/share"},
  };
  // Taken once before all cases. Each case's home lies under mDir, so any folder a run creates
  // there, even in a home that does not exist, changes the listing.
  const std::vector<std::string> before = Listing(mDir);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mWhat);
    ScopedEnv home("HOME", c.mHome.c_str());
    ScopedEnv xdg("XDG_DATA_HOME", c.mXdg);
    // Each case runs once without the flag (with --quiet repeated) and once with --user-default.
    for (const char* extra : {"--quiet", "--user-default"})
    {
      const RunResult r = RunHost({mInput, "--quiet", extra, "--gain-match"});
      EXPECT_EQ(r.mCode, kExitOk) << r.mErr;
    }
    EXPECT_EQ(Listing(mDir), before);
    EXPECT_FALSE(fs::exists("/nonexistent-xdg"));
  }
}
} // namespace

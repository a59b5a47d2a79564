// The offline host against hostile files and awkward output targets: absurd sample rates,
// states and presets cut short or holding values that are not numbers, outputs that are not
// regular files, and renders stopped by a signal.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/offline/AudioFile.h"
#include "host/offline/OfflineHost.h"
#include "host/offline/OutputFile.h"
#include "tests/offline/RunHost.h"
#include "host/offline/Programme.h"
#include "tests/os/TempDir.h"
#include "tests/support/TestFolder.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::kExitFailure;
using vantrel::offline::kExitOk;


std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void PutWord(std::string& bytes, size_t pos, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    bytes[pos + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t WordAt(const std::string& bytes, size_t pos)
{
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(bytes[pos + static_cast<size_t>(i)]);
  return value;
}

// A 16-bit mono WAV file of silence whose header claims the given sample rate.
std::string WavClaimingRate(uint32_t rate, uint32_t frames)
{
  std::string wav = "RIFF....WAVEfmt ";
  wav += std::string(20, '\0');
  wav += "data....";
  PutWord(wav, 16, 16);           // fmt size
  wav[20] = 1;                    // PCM
  wav[22] = 1;                    // one channel
  PutWord(wav, 24, rate);
  PutWord(wav, 28, rate * 2);     // bytes per second (wraps for absurd rates, as such files do)
  wav[32] = 2;                    // block align
  wav[34] = 16;                   // bits
  PutWord(wav, 40, frames * 2);
  wav += std::string(frames * 2, '\0');
  PutWord(wav, 4, static_cast<uint32_t>(wav.size() - 8));
  return wav;
}

// The preset document inside a state chunk, and a chunk framed around a new document.
std::string StateText(const std::string& chunk)
{
  return chunk.substr(32, WordAt(chunk, 28));
}

std::string FrameState(const std::string& text)
{
  std::string chunk = "RIFF" + std::string(4, '\0') + std::string(4, '\0') + "QXCMQXCS" + std::string(12, '\0');
  PutWord(chunk, 8, 1);
  PutWord(chunk, 24, 1);
  PutWord(chunk, 28, static_cast<uint32_t>(text.size()));
  chunk += text;
  const uint32_t subSize = 8 + static_cast<uint32_t>(text.size());
  PutWord(chunk, 20, subSize);
  if (subSize % 2 != 0)
    chunk += '\0';
  PutWord(chunk, 4, static_cast<uint32_t>(chunk.size() - 8));
  return chunk;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// The document with its "Param" elements replaced by one that names no parameter.
std::string WithOnlyAnUnknownParam(const std::string& text)
{
  const size_t from = text.find("<Param ");
  const size_t to = text.find("</Parameter>");
  return text.substr(0, from) + "<Param name=\"Loudness\" val=\"1\" />\n" + text.substr(to);
}

mode_t ModeOf(const std::string& path)
{
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class OfflineHostFiles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir = FreshTestFolder("vantrel3-files");
  }
  void TearDown() override { fs::remove_all(mDir); }

  std::string Path(const std::string& name) const { return (mDir / name).string(); }

  std::string Tone(const std::string& name, double seconds = 0.3) const
  {
    std::string error;
    const std::string path = Path(name);
    EXPECT_TRUE(vantrel::offline::WriteAudioFile(path, vantrel::offline::MakeSine(48000, seconds, 1000, -20, 2),
                                                 48000, vantrel::offline::kFloatWavFormat, error))
      << error;
    return path;
  }

  // Names in the folder that look like temporaries (hidden files).
  std::vector<std::string> Leftovers() const { return HiddenEntries(mDir); }

  fs::path mDir;
};

TEST_F(OfflineHostFiles, HostileInputsFailWithTheirReason)
{
  const std::string wav = Tone("tone.wav");
  const std::string saved = Path("saved.state");
  ASSERT_EQ(RunHost({wav, "--set", "Target Level=-16", "--save-state", saved}).mCode, kExitOk);
  const std::string state = ReadFile(saved);
  ASSERT_GT(state.size(), 1000u);
  const std::string presetPath = Path("saved.qxs");
  ASSERT_EQ(RunHost({wav, "--save-preset", presetPath}).mCode, kExitOk);
  const std::string preset = ReadFile(presetPath);

  struct Case
  {
    const char* what;
    std::string file;     // the file's bytes
    const char* option;   // how it is given: as the input, --load-state or --load-preset
    const char* message;
  };
  const char* kRange = "supported rates are 8000 Hz to 768000 Hz";
  const Case kCases[] = {
    {"2147483647 Hz", WavClaimingRate(2147483647u, 4096), nullptr, "sample rate of 2147483647 Hz"},
    {"16 MHz", WavClaimingRate(16000000u, 4096), nullptr, "sample rate of 16000000 Hz"},
    {"768001 Hz", WavClaimingRate(768001u, 4096), nullptr, kRange},
    {"7999 Hz", WavClaimingRate(7999u, 4096), nullptr, kRange},
    {"100 Hz", WavClaimingRate(100u, 4096), nullptr, "sample rate of 100 Hz"},
    {"2 Hz", WavClaimingRate(2u, 4096), nullptr, kRange},
    {"empty state", "", "--load-state", "it is empty"},
    {"foreign state", "not a state at all", "--load-state", "not a Vantrel3 state chunk"},
    {"state cut inside the header", state.substr(0, 30), "--load-state", "it is cut short"},
    {"state cut inside the text", state.substr(0, state.size() / 2), "--load-state", "it is cut short"},
    {"state one byte short", state.substr(0, state.size() - 1), "--load-state", "it is cut short"},
    {"state whose document names no parameter", FrameState(WithOnlyAnUnknownParam(StateText(state))),
     "--load-state", "names no Vantrel3 parameter"},
    {"preset cut short", preset.substr(0, preset.size() - 20), "--load-preset", "is not a Vantrel3 preset file"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string file = Path("case.bin");
    WriteFile(file, c.file);
    const std::string out = Path("out.wav");
    fs::remove(out);
    const RunResult r = c.option ? RunHost({c.option, file, wav, "-o", out}) : RunHost({file, "-o", out});
    EXPECT_EQ(r.mCode, kExitFailure);
    EXPECT_NE(r.mErr.find(c.message), std::string::npos) << r.mErr;
    if (!c.option)
    {
      EXPECT_NE(r.mErr.find(kRange), std::string::npos) << r.mErr;
    }
    EXPECT_TRUE(r.mOut.empty()) << r.mOut;
    EXPECT_FALSE(fs::exists(out));
  }
  // The edges of the range are accepted.
  for (const uint32_t rate : {8000u, 768000u})
  {
    SCOPED_TRACE(rate);
    const std::string file = Path("edge.wav");
    WriteFile(file, WavClaimingRate(rate, 4096));
    const RunResult r = RunHost({file, "--quiet"});
    EXPECT_EQ(r.mCode, kExitOk) << r.mErr;
  }
}

TEST_F(OfflineHostFiles, OutputTypesAndStatesItCannotTakeAreRefusedWithTheRealReason)
{
  const std::string stereo = Tone("stereo.wav");
  const std::string fast = Path("768k.wav");
  WriteFile(fast, WavClaimingRate(768000u, 4096));
  const std::string saved = Path("saved.state");
  ASSERT_EQ(RunHost({stereo, "--save-state", saved}).mCode, kExitOk);
  std::string version2 = ReadFile(saved);
  PutWord(version2, 8, 2);
  std::string settings2 = ReadFile(saved);
  PutWord(settings2, 24, 2);
  WriteFile(Path("version2.state"), version2);
  WriteFile(Path("settings2.state"), settings2);

  const char* kMonoOnly = "container holds mono only; the input has 2 channels";
  const char* kRate = "does not support a sample rate of 768000 Hz";
  struct Case
  {
    std::vector<std::string> args;  // "OUT" stands for the output's path
    int code;
    std::string message;
  };
  const Case kCases[] = {
    {{stereo, "-o", "OUT.htk"}, kExitFailure, "the HTK (HMM Tool Kit) " + std::string(kMonoOnly)},
    {{stereo, "-o", "OUT.xi"}, kExitFailure, kMonoOnly},
    {{stereo, "-o", "OUT.sds"}, kExitFailure, kMonoOnly},
    {{stereo, "-o", "OUT", "--type", "htk"}, kExitFailure, kMonoOnly},
    {{stereo, "-o", "OUT.sd2"}, kExitFailure, "libsndfile writes SD2 only by file name"},
    {{fast, "-o", "OUT.ogg"}, kExitFailure, "the OGG (OGG Container format) container with Vorbis samples " + std::string(kRate)},
    {{fast, "-o", "OUT.flac"}, kExitFailure, kRate},
    {{fast, "-o", "OUT.wav", "--type", "oga"}, kExitFailure, kRate},
    {{stereo, "-o", "OUT.wav", "--type", "mp4"}, vantrel::offline::kExitUsage,
     "--type 'mp4' is not an audio file type libsndfile writes (known: .aiff, .au,"},
    {{stereo, "--type", "flac"}, vantrel::offline::kExitUsage, "give the output with -o"},
    {{"--load-state", Path("version2.state"), stereo, "-o", "OUT.wav"}, kExitFailure,
     "is a version 2 state; this plug-in reads version 1"},
    {{"--load-state", Path("settings2.state"), stereo, "-o", "OUT.wav"}, kExitFailure,
     "its settings are version 2; this plug-in reads version 1"},
  };
  for (const Case& c : kCases)
  {
    std::vector<std::string> args = c.args;
    std::string out;
    for (std::string& a : args)
      if (a.rfind("OUT", 0) == 0)
        out = a = Path(a);
    SCOPED_TRACE(c.message);
    const RunResult r = RunHost(args);
    EXPECT_EQ(r.mCode, c.code);
    EXPECT_NE(r.mErr.find(c.message), std::string::npos) << r.mErr;
    EXPECT_TRUE(r.mOut.empty()) << r.mOut;
    if (!out.empty())
    {
      EXPECT_FALSE(fs::exists(out));
    }
  }

  // --type names the container whatever the extension; without it the extension does.
  for (const auto& [args, major] : {std::pair{std::vector<std::string>{"-o", Path("typed.wav"), "--type", "FLAC"}, SF_FORMAT_FLAC},
                                    std::pair{std::vector<std::string>{"-o", Path("typed.bin"), "--type", ".au"}, SF_FORMAT_AU},
                                    std::pair{std::vector<std::string>{"-o", Path("named.aif")}, SF_FORMAT_AIFF}})
  {
    std::vector<std::string> all = {stereo, "--quiet"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = RunHost(all);
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
    SF_INFO info{};
    SNDFILE* file = sf_open(args[1].c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << args[1];
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, major) << args[1];
  }
}

TEST_F(OfflineHostFiles, ValuesThatAreNotNumbersKeepTheDefaultWithAWarning)
{
  const std::string wav = Tone("tone.wav");
  const std::string saved = Path("saved.state");
  const std::string savedPreset = Path("saved.qxs");
  ASSERT_EQ(RunHost({wav, "--set", "Target Level=-16", "--set", "TP Ceiling=-3", "--save-state", saved,
                     "--save-preset", savedPreset})
              .mCode,
            kExitOk);
  const std::string stateText = StateText(ReadFile(saved));
  const std::string presetText = ReadFile(savedPreset);
  const std::string kTarget = "val=\"-16.000000\"";

  struct Case
  {
    const char* what;
    const char* replacement;  // for the target's val attribute; null keeps the file valid
  };
  const Case kCases[] = {
    {"valid file", nullptr},      {"text", "val=\"loud\""}, {"nan", "val=\"nan\""},
    {"inf", "val=\"inf\""},       {"-inf", "val=\"-inf\""}, {"empty", "val=\"\""},
    {"missing value", ""},        {"decimal comma", "val=\"-16,5\""},
  };
  // Every way a state or preset is applied: --load-state, --load-preset, and the user's default
  // preset with --user-default.
  enum class Way
  {
    kState,
    kPreset,
    kUserDefault,
  };
  const fs::path dataFolder = mDir / "data";
  const std::string userDefault = (dataFolder / "Vantrel3/VST3/default.qxs").string();
  fs::create_directories(fs::path(userDefault).parent_path());
  const vantrel::test::ScopedEnv xdg("XDG_DATA_HOME", dataFolder.c_str());
  for (const Way way : {Way::kState, Way::kPreset, Way::kUserDefault})
    for (const Case& c : kCases)
    {
      const bool asState = way == Way::kState;
      SCOPED_TRACE(testing::Message() << (asState ? "state: " : way == Way::kPreset ? "preset: " : "user default: ")
                                      << c.what);
      const std::string& text = asState ? stateText : presetText;
      const std::string edited = c.replacement ? Replace(text, kTarget, c.replacement) : text;
      const std::string file = way == Way::kUserDefault ? userDefault : Path(asState ? "case.state" : "case.qxs");
      WriteFile(file, asState ? FrameState(edited) : edited);
      const std::string after = Path("after.state");
      const RunResult r =
        way == Way::kUserDefault
          ? RunHost({"--user-default", wav, "--save-state", after})
          : RunHost({asState ? "--load-state" : "--load-preset", file, wav, "--save-state", after});
      EXPECT_EQ(r.mCode, kExitOk) << r.mErr;
      const std::string afterText = StateText(ReadFile(after));
      // The ceiling comes from the file either way; the target only from a valid value.
      EXPECT_NE(afterText.find("<Param name=\"TP Ceiling\" val=\"-3.000000\""), std::string::npos);
      const char* target = c.replacement ? "-23.000000" : "-16.000000";
      EXPECT_NE(afterText.find(std::string("<Param name=\"Target Level\" val=\"") + target), std::string::npos);
      if (c.replacement)
      {
        EXPECT_NE(r.mErr.find("warning: '" + file + "' gives \"Target Level\" no valid number"), std::string::npos)
          << r.mErr;
      }
      else
      {
        EXPECT_EQ(r.mErr.find("warning"), std::string::npos) << r.mErr;
      }
    }
}

TEST_F(OfflineHostFiles, OutputsReplaceOnlyRegularFilesTheUserMayWrite)
{
  const std::string wav = Tone("tone.wav");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string readOnly = Path("read-only");
  WriteFile(readOnly, "keep me");
  ::chmod(readOnly.c_str(), 0444);
  // The null device is an output that keeps nothing; any other device is never written.
  const std::string linkToDevice = Path("link-to-zero");
  fs::create_symlink("/dev/zero", linkToDevice);
  const std::string folder = Path("folder");
  fs::create_directories(folder);

  struct Target
  {
    const char* what;
    std::string path;
    const char* message;
  };
  const Target kTargets[] = {
    {"device node", "/dev/zero", "it is not a regular file"},
    {"link to a device node", linkToDevice, "it is not a regular file"},
    {"FIFO", fifo, "it is not a regular file"},
    {"read-only file", readOnly, "it is read-only"},
    {"folder", folder, "it is a directory"},
    {"missing folder", Path("no-such-folder/out"), "No such file or directory"},
  };
  // A run that fails in any part leaves every existing destination as it was: a state or preset
  // that cannot be written fails the run before the audio (and the state) are moved into place.
  const std::string existingAudio = Path("existing.wav");
  const std::string existingState = Path("existing.state");
  WriteFile(existingAudio, "old audio");
  WriteFile(existingState, "old state");
  for (const char* option : {"-o", "--save-state", "--save-preset"})
    for (const Target& t : kTargets)
    {
      SCOPED_TRACE(testing::Message() << option << " " << t.what);
      std::vector<std::string> args = {wav, option, t.path};
      if (std::string(option) != "-o")
        args.insert(args.end(), {"-o", existingAudio});
      if (std::string(option) == "--save-preset")
        args.insert(args.end(), {"--save-state", existingState});
      const RunResult r = RunHost(args);
      EXPECT_EQ(r.mCode, kExitFailure);
      EXPECT_NE(r.mErr.find("cannot write"), std::string::npos) << r.mErr;
      EXPECT_NE(r.mErr.find(t.path), std::string::npos) << r.mErr;
      EXPECT_NE(r.mErr.find(t.message), std::string::npos) << r.mErr;
      EXPECT_EQ(ReadFile(existingAudio), "old audio");
      EXPECT_EQ(ReadFile(existingState), "old state");
      EXPECT_TRUE(Leftovers().empty());
    }
  EXPECT_EQ(ReadFile(readOnly), "keep me");
  EXPECT_EQ(ModeOf(readOnly), 0444u);
  EXPECT_TRUE(fs::is_symlink(linkToDevice));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/zero"));
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(OfflineHostFiles, ReplacedFilesKeepTheirModeAndLinksTheirTargets)
{
  const std::string wav = Tone("tone.wav");
  // The longest name the file system takes: the temporary beside it must not need more.
  const std::string longName(255 - 4, 'n');
  for (const char* option : {"-o", "--save-state", "--save-preset"})
  {
    SCOPED_TRACE(option);
    const std::string privateFile = Path("private");
    WriteFile(privateFile, "old");
    ::chmod(privateFile.c_str(), 0600);
    const std::string linkTarget = Path("real");
    WriteFile(linkTarget, "old");
    ::chmod(linkTarget.c_str(), 0640);
    const std::string link = Path("link");
    fs::create_symlink("real", link);  // relative, as links often are
    const std::string newFile = Path(longName + ".wav");  // an audio type, for -o

    for (const std::string& target : {privateFile, link, newFile})
    {
      const RunResult r = RunHost({wav, "--quiet", option, target});
      EXPECT_EQ(r.mCode, kExitOk) << target << ": " << r.mErr;
    }
    EXPECT_NE(ReadFile(privateFile), "old");
    EXPECT_EQ(ModeOf(privateFile), 0600u);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadFile(linkTarget), "old");
    EXPECT_EQ(ModeOf(linkTarget), 0640u);
    EXPECT_GT(fs::file_size(newFile), 0u);
    EXPECT_TRUE(Leftovers().empty());
    for (const std::string& name : {privateFile, linkTarget, link, newFile})
      fs::remove(name);
  }
}

// A rename onto an existing file is refused in a folder without write and search permission,
// and in a sticky folder (a shared temporary folder) unless the file or the folder belongs to
// the user, or the process may act as any owner.
TEST(OutputFileRename, RefusedWhereTheFileSystemWouldRefuseIt)
{
  constexpr uid_t kUser = 1000;
  constexpr uid_t kOther = 1001;
  constexpr uid_t kRoot = 0;
  constexpr mode_t kShared = S_IFDIR | S_ISVTX | 0777;
  constexpr mode_t kPlain = S_IFDIR | 0777;
  struct Case
  {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner;
    bool folderWritable;
    bool targetExists;
    uid_t targetOwner;
    uid_t user;
    bool ownerOverride;
    const char* refusal;  // a part of the reason, or nullptr when the rename is allowed
  };
  const Case kCases[] = {
    {"another's file in a plain folder", kPlain, kOther, true, true, kOther, kUser, false, nullptr},
    {"another's file in another's shared folder", kShared, kOther, true, true, kOther, kUser, false, "sticky bit"},
    {"the user's file in another's shared folder", kShared, kOther, true, true, kUser, kUser, false, nullptr},
    {"another's file in the user's shared folder", kShared, kUser, true, true, kOther, kUser, false, nullptr},
    {"a new file in another's shared folder", kShared, kOther, true, false, 0, kUser, false, nullptr},
    {"another's file, a process that may act as any owner", kShared, kOther, true, true, kOther, kUser, true, nullptr},
    {"root without that capability", kShared, kOther, true, true, kOther, kRoot, false, "sticky bit"},
    {"a folder without write and search permission", kPlain, kOther, false, false, 0, kUser, false,
     "no write and search permission"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    vantrel::offline::RenameFacts facts;
    facts.mFolderMode = c.folderMode;
    facts.mFolderOwner = c.folderOwner;
    facts.mFolderWritable = c.folderWritable;
    facts.mTargetExists = c.targetExists;
    facts.mTargetOwner = c.targetOwner;
    facts.mEffectiveUser = c.user;
    facts.mOwnerOverride = c.ownerOverride;
    const char* refusal = vantrel::offline::RenameRefusal(facts);
    ASSERT_EQ(refusal != nullptr, c.refusal != nullptr) << (refusal ? refusal : "allowed");
    if (refusal)
    {
      EXPECT_NE(std::string(refusal).find(c.refusal), std::string::npos) << refusal;
    }
  }
}

// The host run as an ordinary user onto files in a sticky folder: a destination whose rename
// would fail is refused before anything is rendered or moved, whichever option names it. Needs
// root to make another user's files and to become "nobody"; skipped otherwise.
TEST_F(OfflineHostFiles, ADestinationInASharedFolderIsCheckedBeforeAnythingMoves)
{
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0)
    GTEST_SKIP() << "needs root and a user \"nobody\" to run the host as another user";
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  fs::permissions(mDir, fs::perms(0755));
  const std::string wav = Tone("tone.wav");
  ::chmod(wav.c_str(), 0644);
  const std::string errors = Path("errors.txt");

  struct Case
  {
    const char* what;
    const char* option;     // the destination under test; the others go to files of the user's
    uid_t targetOwner;
    uid_t folderOwner;
    bool asUser;            // run as "nobody", else as root
    bool refused;
  };
  const Case kCases[] = {
    {"another user's state file in another user's shared folder", "--save-state", 0, 0, true, true},
    {"another user's preset file there", "--save-preset", 0, 0, true, true},
    {"another user's audio file there", "-o", 0, 0, true, true},
    {"the user's own state file there", "--save-state", user, 0, true, false},
    {"another user's state file in the user's shared folder", "--save-state", 0, user, true, false},
    {"root, who may replace any file there", "--save-state", user, 0, false, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string shared = Path("shared");
    fs::remove_all(shared);
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, group), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // Every destination exists; the one under test belongs to targetOwner, the others to the user.
    const std::vector<std::pair<std::string, std::string>> destinations = {
      {"-o", shared + "/audio.wav"}, {"--save-state", shared + "/saved.state"}, {"--save-preset", shared + "/saved.qxs"}};
    std::vector<std::string> args = {wav, "--quiet"};
    for (const auto& [option, path] : destinations)
    {
      WriteFile(path, "old " + option);
      ASSERT_EQ(::chown(path.c_str(), option == c.option ? c.targetOwner : user, group), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      args.insert(args.end(), {option, path});
    }
    const HostCommand command(args);
    const int errorFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(errorFd, 0);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
      // Only async-signal-safe calls between fork and exec.
      ::dup2(errorFd, STDOUT_FILENO);
      ::dup2(errorFd, STDERR_FILENO);
      if (c.asUser && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0))
        ::_exit(126);
      if (::access(wav.c_str(), R_OK) != 0)
        ::_exit(125);  // a folder above the test folder is closed to the user
      ::execv(command.Argv()[0], command.Argv());
      ::_exit(127);
    }
    ::close(errorFd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 125)
      GTEST_SKIP() << "cannot run the host as \"nobody\" here (exit " << WEXITSTATUS(status) << ")";
    const std::string said = ReadFile(errors);
    EXPECT_EQ(WEXITSTATUS(status), c.refused ? kExitFailure : kExitOk) << said;
    for (const auto& [option, path] : destinations)
    {
      SCOPED_TRACE(option);
      EXPECT_EQ(ReadFile(path) == "old " + option, c.refused);  // all or nothing
    }
    if (c.refused)
    {
      const std::string& target =
        std::find_if(destinations.begin(), destinations.end(), [&](const auto& d) { return d.first == c.option; })->second;
      EXPECT_NE(said.find("cannot write "), std::string::npos) << said;
      EXPECT_NE(said.find(target + "': it belongs to another user in a folder with the sticky bit set"),
                std::string::npos)
        << said;
    }
    EXPECT_TRUE(HiddenEntries(shared).empty());
  }
}

// An output named through a symbolic link in a shared folder (sticky, writable by all) is
// followed only when the link belongs to the user or to the folder's owner, as the kernel
// follows links there: another user's link could point the output at any file of the user's.
TEST_F(OfflineHostFiles, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0)
    GTEST_SKIP() << "needs root and a user \"nobody\" to make another user's link";
  const std::string wav = Tone("tone.wav");
  struct Case
  {
    const char* what;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Case kCases[] = {
    {"another user's link in the user's shared folder", 0, nobody->pw_uid, false},
    {"a link of the shared folder's owner", nobody->pw_uid, nobody->pw_uid, true},
    {"the user's own link", nobody->pw_uid, 0, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string shared = Path("shared");
    const std::string victim = Path("victim.wav");
    fs::remove_all(shared);
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
    WriteFile(victim, "old");
    const std::string link = shared + "/out.wav";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
    const RunResult r = RunHost({wav, "--quiet", "-o", link});
    EXPECT_EQ(r.mCode, c.followed ? kExitOk : kExitFailure) << r.mErr;
    EXPECT_EQ(ReadFile(victim) == "old", !c.followed);
    if (!c.followed)
    {
      EXPECT_NE(r.mErr.find("symbolic link that belongs to another user"), std::string::npos) << r.mErr;
    }
    EXPECT_TRUE(HiddenEntries(shared).empty());
    fs::remove(victim);
  }
}

// File names are bytes: a state and a preset saved and loaded back under names that are not
// UTF-8, that are non-ASCII UTF-8 or that hold a newline; a message about such a file shows
// its name escaped.
TEST_F(OfflineHostFiles, StatesAndPresetsWorkUnderNamesThatAreNotUtf8)
{
  const std::string wav = Tone("tone.wav");
  struct Case
  {
    const char* what;
    std::string name;
    std::string shown;  // how a message shows it
  };
  const Case kCases[] = {
    {"Latin-1 byte", "M\xe9lange", "M\\xe9lange"},
    {"UTF-8", "M\xc3\xa9lange", "M\xc3\xa9lange"},
    {"newline", "two\nlines", "two\\nlines"},
    {"cut UTF-8 sequence", "M\xc3lange\xe2\x82", "M\\xc3lange\\xe2\\x82"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string state = Path(c.name + ".state");
    const std::string preset = Path(c.name + ".qxs");
    const RunResult saved =
      RunHost({wav, "--set", "Target Level=-16", "--save-state", state, "--save-preset", preset});
    ASSERT_EQ(saved.mCode, kExitOk) << saved.mErr;
    ASSERT_TRUE(fs::exists(state));
    ASSERT_TRUE(fs::exists(preset));
    for (const char* option : {"--load-state", "--load-preset"})
    {
      SCOPED_TRACE(option);
      const std::string after = Path("after.state");
      const RunResult r = RunHost({option, std::string(option) == "--load-state" ? state : preset, wav,
                                   "--save-state", after});
      ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
      EXPECT_NE(StateText(ReadFile(after)).find("<Param name=\"Target Level\" val=\"-16.000000\""),
                std::string::npos);
    }
    const std::string missing = Path(c.name + " missing.qxs");
    const RunResult r = RunHost({"--load-preset", missing, wav});
    EXPECT_EQ(r.mCode, kExitFailure);
    EXPECT_NE(r.mErr.find("cannot open '" + Path(c.shown + " missing.qxs") + "'"), std::string::npos) << r.mErr;
  }
}

// A state or preset from a pipe, by a FIFO's name or as /dev/fd/N (what a shell's <(...) gives),
// is read to its end; one that goes on past the size bound is refused.
TEST_F(OfflineHostFiles, StatesAndPresetsAreReadFromPipes)
{
  const std::string wav = Tone("tone.wav");
  const std::string saved = Path("saved.state");
  const std::string savedPreset = Path("saved.qxs");
  ASSERT_EQ(RunHost({wav, "--set", "Target Level=-16", "--save-state", saved, "--save-preset", savedPreset}).mCode,
            kExitOk);
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr size_t kPastTheBound = (16u << 20) + 1;

  struct Case
  {
    const char* what;
    const char* option;
    std::string bytes;
    bool byFifo;  // else an anonymous pipe named /dev/fd/N
    const char* refusal;  // null: loads
  };
  const Case kCases[] = {
    {"state by FIFO", "--load-state", ReadFile(saved), true, nullptr},
    {"state by /dev/fd", "--load-state", ReadFile(saved), false, nullptr},
    {"preset by FIFO", "--load-preset", ReadFile(savedPreset), true, nullptr},
    {"preset by /dev/fd", "--load-preset", ReadFile(savedPreset), false, nullptr},
    {"empty state", "--load-state", "", false, "it is empty"},
    {"state past the bound", "--load-state", std::string(kPastTheBound, 'x'), false,
     "more than 16777216 bytes is far too large for a state or preset file"},
  };
  const auto savedPipeHandler = std::signal(SIGPIPE, SIG_IGN);  // the host stops reading early
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    int fds[2] = {-1, -1};
    if (!c.byFifo)
    {
      ASSERT_EQ(::pipe(fds), 0);
    }
    // The writer opens the FIFO (which waits for the host to open it too) or fills the pipe, and
    // closes its end when done or when the host has stopped reading.
    std::thread writer([&] {
      const int fd = c.byFifo ? ::open(fifo.c_str(), O_WRONLY) : fds[1];
      for (size_t done = 0; fd >= 0 && done < c.bytes.size();)
      {
        const ssize_t n = ::write(fd, c.bytes.data() + done, c.bytes.size() - done);
        if (n <= 0)
          break;
        done += static_cast<size_t>(n);
      }
      if (fd >= 0)
        ::close(fd);
    });
    const std::string name = c.byFifo ? fifo : "/dev/fd/" + std::to_string(fds[0]);
    const std::string after = Path("after.state");
    fs::remove(after);
    const RunResult r = RunHost({c.option, name, wav, "--save-state", after});
    if (!c.byFifo)
      ::close(fds[0]);
    writer.join();
    if (c.refusal)
    {
      EXPECT_EQ(r.mCode, kExitFailure);
      EXPECT_NE(r.mErr.find(c.refusal), std::string::npos) << r.mErr;
      EXPECT_FALSE(fs::exists(after));
      continue;
    }
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
    EXPECT_NE(StateText(ReadFile(after)).find("<Param name=\"Target Level\" val=\"-16.000000\""),
              std::string::npos);
  }
  std::signal(SIGPIPE, savedPipeHandler);
}

// Samples far over full scale in a 64-bit float file: limited to the ceiling with the limiter
// on, passed as input times gain with it off, and refused, with nothing written, where input
// times gain is beyond what a sample holds.
TEST_F(OfflineHostFiles, HugeSamplesAreLimitedPassedOrRefused)
{
  constexpr int kRate = 48000;
  constexpr int kDoubleWav = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
  struct Case
  {
    const char* what;
    double amplitude;
    const char* limiter;
    const char* matchGain;
    int format;  // of the input, and so of the output
    enum { kLimited, kTimesGain, kRefused } outcome;
  };
  const Case kCases[] = {
    {"1e16, limiter on", 1e16, "on", "0", kDoubleWav, Case::kLimited},
    {"1e300, limiter on, +60 LU", 1e300, "on", "60", kDoubleWav, Case::kLimited},
    {"1e300, limiter off", 1e300, "off", "0", kDoubleWav, Case::kTimesGain},
    {"1e306, limiter off, +60 LU", 1e306, "off", "60", kDoubleWav, Case::kRefused},
    {"1e306, limiter on, +60 LU", 1e306, "on", "60", kDoubleWav, Case::kLimited},
    {"1e36, limiter off, +60 LU, 32-bit float", 1e36, "off", "60", vantrel::offline::kFloatWavFormat,
     Case::kRefused},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    vantrel::offline::Channels input = vantrel::offline::MakeSine(kRate, 0.3, 1000, 0, 2);
    for (auto& channel : input)
      for (double& x : channel)
        x *= c.amplitude;
    std::string error;
    const std::string in = Path("huge.wav");
    ASSERT_TRUE(vantrel::offline::WriteAudioFile(in, input, kRate, c.format, error)) << error;
    const std::string out = Path("out.wav");
    fs::remove(out);
    const RunResult r = RunHost({in, "--set", std::string("Limiter off/on=") + c.limiter, "--set",
                                 std::string("Match Gain=") + c.matchGain, "-o", out});
    if (c.outcome == Case::kRefused)
    {
      EXPECT_EQ(r.mCode, kExitFailure);
      EXPECT_NE(r.mErr.find("the output cannot be represented"), std::string::npos) << r.mErr;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
    vantrel::offline::Channels output;
    int rate = 0;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(out, output, rate, error)) << error;
    ASSERT_EQ(output.size(), input.size());
    double peak = 0.0;
    int differing = 0;
    for (size_t ch = 0; ch < output.size(); ++ch)
      for (size_t n = 0; n < output[ch].size(); ++n)
      {
        peak = std::max(peak, std::fabs(output[ch][n]));
        differing += output[ch][n] != input[ch][n] ? 1 : 0;
      }
    if (c.outcome == Case::kTimesGain)
    {
      EXPECT_EQ(differing, 0);
      continue;
    }
    // The default ceiling, -1 dBTP, and the clamp 0.01 dB above it.
    EXPECT_LE(peak, std::pow(10.0, -0.99 / 20.0));
    EXPECT_GE(peak, std::pow(10.0, -2.0 / 20.0));
  }
}

#ifdef VANTREL_OFFLINE_HOST_PATH
// Starts the host as its own process; standard output goes to outFd when it is not -1.
pid_t SpawnHost(const std::vector<std::string>& args, int outFd = -1)
{
  const HostCommand command(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  // The child starts with the default dispositions, whatever the test runner set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, command.Argv()[0], &actions, &attr, command.Argv(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  EXPECT_EQ(result, 0);
  return result == 0 ? pid : -1;
}

TEST_F(OfflineHostFiles, AStoppedRenderLeavesNoTemporaryFile)
{
  // Block size 1 makes the render slow enough to be caught in the middle.
  const std::string wav = Tone("long.wav", 60.0);
  for (const int sig : {SIGINT, SIGTERM})
  {
    SCOPED_TRACE(strsignal(sig));
    const std::string out = Path("out.wav");
    const pid_t pid = SpawnHost({wav, "--quiet", "--block", "1", "-o", out});
    ASSERT_GT(pid, 0);
    bool seen = false;
    for (int waited = 0; waited < 2000 && !seen; ++waited)
    {
      seen = HasTemporaryOpen(pid, mDir);
      if (!seen)
        ::usleep(10000);
    }
    EXPECT_TRUE(seen) << "no temporary file appeared";
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(OfflineHostFiles, AFailedWriteOfTheResultsFailsTheRun)
{
  const std::string wav = Tone("tone.wav");
  for (const char* format : {"--json", "--quiet", "--help"})
  {
    SCOPED_TRACE(format);
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const pid_t pid = SpawnHost({wav, format}, full);
    ::close(full);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

// The results are written before anything is moved into place: when they cannot be, the run
// fails and every existing output, state and preset file stays as it was.
TEST_F(OfflineHostFiles, ResultsThatCannotBeWrittenMoveNothing)
{
  const std::string wav = Tone("tone.wav");
  const std::string audio = Path("out.wav");
  const std::string state = Path("out.state");
  const std::string preset = Path("out.vstpreset");
  struct Case
  {
    const char* what;
    std::vector<std::string> options;
  };
  const Case kCases[] = {
    {"--json and the audio", {"--json", "-o", audio}},
    {"text, the audio, a state and a preset", {"-o", audio, "--save-state", state, "--save-preset", preset}},
    {"--json and a state", {"--json", "--save-state", state}},
    {"--json and a preset", {"--json", "--save-preset", preset}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    for (const std::string& path : {audio, state, preset})
      WriteFile(path, "old " + path);
    std::vector<std::string> args = {wav, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const pid_t pid = SpawnHost(args, full);
    ::close(full);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    for (const std::string& path : {audio, state, preset})
      EXPECT_EQ(ReadFile(path), "old " + path);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// A library that prints on the C library's standard output (libsndfile's ALAC encoder does) puts
// nothing among the results or the audio: the print goes with the messages.
TEST_F(OfflineHostFiles, TheLibrariesPrintsStayOffTheStandardOutput)
{
  const std::string wav = Tone("tone.wav");
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
    {"--json", {wav, "--quiet", "--json", "-o", Path("out.wav")}},
    {"text", {wav, "--quiet", "-o", Path("out.wav")}},
    {"audio into the standard output", {wav, "--quiet", "-o", "-", "--type", "au"}},
  };
  // A sanitizer's runtime otherwise insists on coming first among the libraries.
  const std::string kAsanOptions = "ASAN_OPTIONS=";
  std::string asanOptions = kAsanOptions + "verify_asan_link_order=0";
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
  {
    const std::string entry = *e;
    if (entry.rfind(kAsanOptions, 0) == 0)
      asanOptions = entry + ":verify_asan_link_order=0";
    else if (entry.rfind("LD_PRELOAD=", 0) != 0)
      environment.push_back(entry);
  }
  environment.push_back(asanOptions);
  environment.push_back(std::string("LD_PRELOAD=") + VANTREL_LIBRARY_PRINT_SHIM);
  std::vector<char*> envp;
  for (std::string& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string out = Path("stdout");
    const std::string err = Path("stderr");
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(outFd, 0);
    ASSERT_GE(errFd, 0);
    const HostCommand command(c.args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, command.Argv()[0], &actions, nullptr, command.Argv(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string results = ReadFile(out);
    const std::string messages = ReadFile(err);
    EXPECT_NE(messages.find("compressed frame too big"), std::string::npos) << "the library was not loaded";
    EXPECT_EQ(results.find("compressed frame"), std::string::npos) << results;
    if (std::string(c.what) == "--json")
      EXPECT_TRUE(results.rfind("{", 0) == 0 && results.find('\n') == results.size() - 1) << results;
    else if (std::string(c.what) == "text")
      EXPECT_EQ(results.rfind("vantrel3-host: ", 0), 0u) << results;
    else
      EXPECT_EQ(results.rfind(".snd", 0), 0u);
  }
}

TEST_F(OfflineHostFiles, DashWritesTheDataAloneToTheStandardOutput)
{
  const std::string wav = Tone("tone.wav");
  for (const char* option : {"-o", "--save-state", "--save-preset"})
  {
    SCOPED_TRACE(option);
    const std::string captured = Path("captured");
    const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const pid_t pid = SpawnHost({wav, "--quiet", option, "-"}, fd);
    ::close(fd);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string bytes = ReadFile(captured);
    // The results went to the standard error.
    EXPECT_EQ(bytes.find("Source read-out"), std::string::npos);
    if (std::string(option) == "-o")
    {
      vantrel::offline::Channels audio;
      int rate = 0;
      std::string error;
      ASSERT_TRUE(vantrel::offline::ReadAudioFile(captured, audio, rate, error)) << error;
      EXPECT_EQ(rate, 48000);
      ASSERT_EQ(audio.size(), 2u);
      EXPECT_EQ(audio[0].size(), static_cast<size_t>(0.3 * 48000));
    }
    else if (std::string(option) == "--save-state")
    {
      EXPECT_EQ(bytes.substr(0, 4), "RIFF");
      EXPECT_EQ(bytes.size(), 8 + WordAt(bytes, 4));
    }
    else
    {
      EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
      EXPECT_NE(bytes.find("</PresetXMLTree>"), std::string::npos);
    }
  }
}
#endif
} // namespace

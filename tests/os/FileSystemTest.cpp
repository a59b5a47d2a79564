/*
 * Checks the platform file-system helpers against real folders. Each test makes a fresh TempDir,
 * builds paths with its / operator, and compares return values, errno and the folder's contents
 * with the expected ones. Environment variables and the file-size limit change only through scoped
 * guards, so each is restored when its iteration or block ends. Leftovers reports any name beyond
 * the expected ones, which catches temporary files that a replace leaves behind.
 */
#include "platform/os/FileSystem.h"
#include "tests/os/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace vantrel::os;
using vantrel::test::ReadTextFile;
using vantrel::test::ScopedEnv;
using vantrel::test::ScopedFileSizeLimit;
using vantrel::test::TempDir;
using vantrel::test::WriteTextFile;

namespace
{
// Names in the folder other than the expected ones (temporary files left behind).
std::vector<std::string> Leftovers(const TempDir& dir, const std::vector<std::string>& expected)
{
  std::vector<std::string> extra;
  // Expects ListDirectory to return bare entry names, not full paths.
  for (const std::string& name : ListDirectory(dir.Path()))
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      extra.push_back(name);
  return extra;
}

} // namespace

TEST(OsFileSystem, UserDataBaseFollowsXdgThenHome)
{
  // A null pointer means the variable is unset, which is a different case from an empty string.
  struct Case { const char* name; const char* xdg; const char* home; std::string expected; };
  // An absolute XDG_DATA_HOME wins as it is. Otherwise HOME plus .local/share is used, without
  // doubling HOME's trailing slash. A relative or missing HOME gives the empty string.
  const Case kCases[] = {
    {"xdg set", "/data/xdg", "/home/u", "/data/xdg"},
    {"xdg unset", nullptr, "/home/u", "/home/u/.local/share"},
    {"xdg empty", "", "/home/u", "/home/u/.local/share"},
    {"xdg relative is ignored", "rel/dir", "/home/u", "/home/u/.local/share"},
    {"home with trailing slash", nullptr, "/home/u/", "/home/u/.local/share"},
    {"no base at all", nullptr, nullptr, ""},
    {"relative home", nullptr, "home", ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Both guards are rebuilt on every row, so no value leaks from the previous row.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserDataBase(), c.expected);
  }
}

TEST(OsFileSystem, CreateDirectoriesMakesEveryMissingLevel)
{
  TempDir dir;
  const std::string deep = dir / "a/b/c";
  EXPECT_TRUE(CreateDirectories(deep));
  EXPECT_TRUE(IsDirectory(deep));
  // A second call on a folder that already exists must still report success.
  EXPECT_TRUE(CreateDirectories(deep)) << "an existing folder is fine";

  WriteTextFile(dir / "file", "x");
  // A regular file in the middle of the path cannot become a folder.
  EXPECT_FALSE(CreateDirectories(dir / "file/sub")) << "a file blocks the path";
  EXPECT_FALSE(CreateDirectories(""));
}

TEST(OsFileSystem, CreateDirectoryIfMissingMakesOneLevelOnly)
{
  TempDir dir;
  EXPECT_TRUE(CreateDirectoryIfMissing(dir / "one"));
  EXPECT_TRUE(IsDirectory(dir / "one"));
  EXPECT_FALSE(CreateDirectoryIfMissing(dir / "missing/two"));
  // The failed call must not have made the missing parent as a side effect.
  EXPECT_FALSE(PathExists(dir / "missing"));

  WriteTextFile(dir / "blocker", "keep");
  // An existing file counts as failure, and its contents must stay untouched.
  EXPECT_FALSE(CreateDirectoryIfMissing(dir / "blocker"));
  EXPECT_EQ(ReadTextFile(dir / "blocker"), "keep");
}

TEST(OsFileSystem, ListDirectoryIsSortedByBytes)
{
  TempDir dir;
  for (const char* name : {"b.qxs", "B.qxs", "a.qxs", "\xC3\xA9.qxs", "_x"})
    WriteTextFile(dir / name, "");
  CreateDirectoryIfMissing(dir / "sub");
  // Byte order, not case-folded order: 'B' (0x42) comes before '_' (0x5F), which comes before
  // lowercase. The name starting with byte 0xC3 is last because that byte is above every ASCII
  // byte.
  const std::vector<std::string> expected = {"B.qxs", "_x", "a.qxs", "b.qxs", "sub", "\xC3\xA9.qxs"};
  EXPECT_EQ(ListDirectory(dir.Path()), expected);
  EXPECT_TRUE(ListDirectory(dir / "missing").empty());
  EXPECT_TRUE(ListDirectory("").empty());
}

TEST(OsFileSystem, OnlyRegularFilesWithinTheLimitOpenForReading)
{
  TempDir dir;
  WriteTextFile(dir / "small", "12345");
  CreateDirectoryIfMissing(dir / "folder");
  // A FIFO with no writer would block a plain open for reading, so its row checks that the helper
  // refuses instead of hanging.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  // error: what errno says after a refusal.
  struct Case { const char* name; std::string path; size_t limit; bool opens; int error; };
  // The limit is inclusive: the 5-byte file opens at limit 5 and is refused with EFBIG at 4. The
  // empty path only has to fail, because its error is 0 and errno is not checked.
  const Case kCases[] = {
    {"regular", dir / "small", 5, true, 0},
    {"over the limit", dir / "small", 4, false, EFBIG},
    {"folder", dir / "folder", 1 << 20, false, EISDIR},
    {"fifo does not block", dir / "fifo", 1 << 20, false, ENODEV},
    {"missing", dir / "none", 1 << 20, false, ENOENT},
    {"empty path", "", 1 << 20, false, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Cleared so that an errno left by an earlier row cannot satisfy this row.
    errno = 0;
    std::FILE* f = OpenRegularFileForReading(c.path, c.limit);
    EXPECT_EQ(f != nullptr, c.opens);
    if (c.error != 0)
    {
      EXPECT_EQ(errno, c.error);
    }
    if (f)
    {
      char buf[8] = {};
      // Asks for up to 8 bytes, and exactly the 5 written must arrive.
      EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 5u);
      std::fclose(f);
    }
  }
}

TEST(OsFileSystem, ReplaceFileWritesNewAndReplacesOldKeepingMode)
{
  TempDir dir;
  const std::string path = dir / "preset.qxs";
  ASSERT_TRUE(ReplaceFile(path, "first"));
  EXPECT_EQ(ReadTextFile(path), "first");

  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(path, "second, longer"));
  EXPECT_EQ(ReadTextFile(path), "second, longer");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masks off the file-type bits so that only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(Leftovers(dir, {"preset.qxs"}).empty());
}

TEST(OsFileSystem, ReplaceFileRefusesTargetsThatAreNotRegularFiles)
{
  TempDir dir;
  CreateDirectoryIfMissing(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // error: what errno says afterwards, for the caller's message.
  struct Case { const char* name; std::string path; int error; };
  // A trailing separator is reported like a folder, and a character device gets ENODEV, the same
  // code as a FIFO.
  const Case kCases[] = {
    {"folder", dir / "folder", EISDIR},
    {"fifo", dir / "fifo", ENODEV},
    {"missing parent", dir / "missing/x.qxs", ENOENT},
    {"trailing separator", dir / "x/", EISDIR},
    {"empty", "", ENOENT},
    {"device", "/dev/full", ENODEV},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_FALSE(ReplaceFile(c.path, "data"));
    EXPECT_EQ(errno, c.error);
  }
  struct stat st{};
  // The refused replace must have left /dev/full a character device, not swapped a regular file
  // into its place.
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(IsDirectory(dir / "folder"));
  EXPECT_TRUE(Leftovers(dir, {"folder", "fifo"}).empty());
}

TEST(OsFileSystem, ReplaceFileOnAFullDiskKeepsTheOldFile)
{
  TempDir dir;
  const std::string path = dir / "preset.qxs";
  const std::string old(200, 'o');
  ASSERT_TRUE(ReplaceFile(path, old));
  {
    // Files may grow only to 100 bytes, so the 1000-byte write fails while the 200-byte original
    // is already on disk.
    ScopedFileSizeLimit full(100);
    errno = 0;
    EXPECT_FALSE(ReplaceFile(path, std::string(1000, 'n')));
    EXPECT_EQ(errno, EFBIG) << "the failed write's own error survives the clean-up";
  }
  // Read after the limit is lifted: the old 200 bytes must be intact.
  EXPECT_EQ(ReadTextFile(path), old);
  EXPECT_TRUE(Leftovers(dir, {"preset.qxs"}).empty());
}

// The offline host's output file while its flushing thread runs: files large enough for several
// background flushes arrive whole when committed, and an abandoned one leaves the target alone.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/offline/OutputFile.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::OutputFile;

constexpr size_t kPieceBytes = 1 << 20;
constexpr int kPieces = 80;  // more than two flushes' worth

std::string ReadAll(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WritePiece(int fd, const std::vector<char>& piece)
{
  size_t done = 0;
  while (done < piece.size())
  {
    const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

TEST(OutputFileConcurrency, LargeFilesFlushedBehindTheWriterArriveWholeOrNotAtAll)
{
  struct Case
  {
    const char* what;
    bool commit;
    bool anonymous;  // an O_TMPFILE temporary where the file system offers one, else a named one
  };
  for (const Case& c : {Case{"committed", true, true}, Case{"abandoned after the flushes started", false, true},
                        Case{"committed, named", true, false}, Case{"abandoned, named", false, false}})
  {
    SCOPED_TRACE(c.what);
    vantrel::offline::UseAnonymousTemporaries(c.anonymous);
    const fs::path dir = FreshTestFolder("vantrel3-output");
    const fs::path target = dir / "out.bin";
    std::ofstream(target, std::ios::binary) << "the old content";

    {
      OutputFile file;
      std::string error;
      ASSERT_TRUE(file.Open(target.string(), error)) << error;
      std::vector<char> piece(kPieceBytes);
      for (int i = 0; i < kPieces; ++i)
      {
        std::fill(piece.begin(), piece.end(), static_cast<char>(i));
        piece.back() = static_cast<char>(~i);
        ASSERT_TRUE(WritePiece(file.Descriptor(), piece)) << "piece " << i;
        file.StartWriteBack();
      }
      if (c.commit)
      {
        ASSERT_TRUE(file.Commit(error)) << error;
      }
      // else the file goes out of scope with its flushing thread still about
    }

    if (c.commit)
    {
      const std::string content = ReadAll(target);
      ASSERT_EQ(content.size(), kPieceBytes * kPieces);
      for (int i = 0; i < kPieces; ++i)
      {
        const size_t at = static_cast<size_t>(i) * kPieceBytes;
        ASSERT_EQ(content[at], static_cast<char>(i)) << "piece " << i;
        ASSERT_EQ(content[at + kPieceBytes - 1], static_cast<char>(~i)) << "piece " << i;
      }
    }
    else
    {
      EXPECT_EQ(ReadAll(target), "the old content");
    }
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename(), "out.bin");
    fs::remove_all(dir);
  }
  vantrel::offline::UseAnonymousTemporaries(true);
}
} // namespace

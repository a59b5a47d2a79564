// What the host reads of containers' own structure: which WAV headers state no length for their
// samples (and how those samples are read without one), and whether an Ogg stream ends with the
// page that closes it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "host/offline/AudioFile.h"
#include "host/offline/ContainerFacts.h"
#include "host/offline/Programme.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::UnstatedWavData;

std::string Le(uint32_t value, int bytes)
{
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string Chunk(const std::string& name, const std::string& body)
{
  std::string chunk = name + Le(static_cast<uint32_t>(body.size()), 4) + body;
  if (body.size() % 2 != 0)
    chunk += '\0';  // chunks are padded to an even length
  return chunk;
}

// A fmt chunk's body: format tag, channels, rate, bytes a second, frame bytes, bits.
std::string Fmt(int tag, int channels, int rate, int sampleBytes)
{
  const int frame = channels * sampleBytes;
  return Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * frame, 4) + Le(frame, 2) + Le(8 * sampleBytes, 2);
}

// The extensible form: the subformat's GUID holds the tag.
std::string ExtensibleFmt(int subTag, int channels, int rate, int sampleBytes)
{
  const std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return Fmt(0xFFFE, channels, rate, sampleBytes) + Le(22, 2) + Le(8 * sampleBytes, 2) + Le(3, 4) + Le(subTag, 2) +
         guidTail;
}

// A RIFF WAV header of the chunks, ending with a data chunk's header that states dataSize, and a
// few bytes of samples after it.
std::string Wav(const std::string& chunks, uint32_t dataSize)
{
  const std::string body = "WAVE" + chunks + "data" + Le(dataSize, 4) + std::string(64, '\x01');
  return "RIFF" + Le(0xFFFFFFFF, 4) + body;
}

std::optional<UnstatedWavData> Parse(const std::string& bytes, bool& more)
{
  return vantrel::offline::WavDataUnstated(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), more);
}

TEST(ContainerFacts, AWavDataChunkOfZeroOrTheFullPlaceholderStatesNoLength)
{
  constexpr uint32_t kPlaceholder = 0xFFFFFFFF;
  const std::string fmt16 = Chunk("fmt ", Fmt(1, 2, 48000, 2));
  struct Case
  {
    const char* what;
    std::string bytes;
    bool unstated;
    bool zero;
    int format;   // the input's libsndfile format; 0 for samples read only with their length
    size_t start;  // where the samples start
  };
  const Case kCases[] = {
    {"a stated length", Wav(fmt16, 4000), false, false, 0, 0},
    {"0 bytes", Wav(fmt16, 0), true, true, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44},
    {"the placeholder", Wav(fmt16, kPlaceholder), true, false, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44},
    {"unsigned 8 bit", Wav(Chunk("fmt ", Fmt(1, 1, 8000, 1)), 0), true, true, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44},
    {"24 bit", Wav(Chunk("fmt ", Fmt(1, 2, 96000, 3)), kPlaceholder), true, false, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44},
    {"32 bit", Wav(Chunk("fmt ", Fmt(1, 2, 96000, 4)), 0), true, true, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44},
    {"float", Wav(Chunk("fmt ", Fmt(3, 2, 44100, 4)), 0), true, true, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44},
    {"double", Wav(Chunk("fmt ", Fmt(3, 2, 44100, 8)), kPlaceholder), true, false, SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
     44},
    {"A-law", Wav(Chunk("fmt ", Fmt(6, 1, 8000, 1)), 0), true, true, SF_FORMAT_WAV | SF_FORMAT_ALAW, 44},
    {"mu-law", Wav(Chunk("fmt ", Fmt(7, 1, 8000, 1)), 0), true, true, SF_FORMAT_WAV | SF_FORMAT_ULAW, 44},
    {"extensible float", Wav(Chunk("fmt ", ExtensibleFmt(3, 2, 48000, 4)), kPlaceholder), true, false,
     SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 68},
    // Chunks before the samples, one of an odd length and padded.
    {"LIST and fact chunks",
     Wav(Chunk("LIST", std::string("INFOISFT\x03\x00\x00\x00" "ab", 14) + '\0') + fmt16 + Chunk("fact", Le(0, 4)), 0),
     true, true, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 80},
    {"IMA ADPCM", Wav(Chunk("fmt ", Fmt(0x11, 2, 48000, 2)), 0), true, true, 0, 44},
    {"no fmt chunk before the samples", Wav(Chunk("LIST", "INFO"), 0), false, false, 0, 0},
    {"RF64, which states its lengths elsewhere", "RF64" + Wav(fmt16, kPlaceholder).substr(4), false, false, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    bool more = true;
    const std::optional<UnstatedWavData> wav = Parse(c.bytes, more);
    EXPECT_FALSE(more);
    ASSERT_EQ(wav.has_value(), c.unstated);
    if (!wav)
      continue;
    EXPECT_EQ(wav->mZero, c.zero);
    EXPECT_EQ(wav->mFormat, c.format);
    EXPECT_EQ(wav->mStart, c.start);
    EXPECT_EQ(c.bytes.substr(wav->mStart), std::string(64, '\x01'));
    if (c.format != 0)
    {
      EXPECT_EQ(wav->mRawFormat, SF_FORMAT_RAW | (c.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE);
    }
  }
}

// A header cut anywhere before its samples start asks for more bytes.
TEST(ContainerFacts, AWavHeaderThatEndsEarlyAsksForMore)
{
  const std::string bytes = Wav(Chunk("LIST", std::string(100, 'x')) + Chunk("fmt ", Fmt(1, 2, 48000, 2)), 0);
  const size_t start = bytes.size() - 64;
  for (size_t n = 12; n < start; ++n)
  {
    SCOPED_TRACE(n);
    bool more = false;
    EXPECT_FALSE(Parse(bytes.substr(0, n), more).has_value());
    EXPECT_TRUE(more);
  }
  bool more = true;
  EXPECT_TRUE(Parse(bytes.substr(0, start), more).has_value());
  EXPECT_FALSE(more);
}

std::string ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EndsItsStream(const std::string& bytes)
{
  return vantrel::offline::OggEndsItsStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Whole Ogg Vorbis and Opus files as libsndfile writes them end with the page that closes their
// stream; cut anywhere (in half, one byte short, or where their last page starts), they do not.
TEST(ContainerFacts, AnOggStreamEndsWithThePageThatClosesIt)
{
  const fs::path dir = FreshTestFolder("vantrel3-container-facts");
  struct Kind
  {
    const char* what;
    int format;
  };
  const Kind kKinds[] = {{"Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS}, {"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS}};
  for (const Kind& k : kKinds)
  {
    SCOPED_TRACE(k.what);
    const std::string path = (dir / "stream.ogg").string();
    std::string error;
    ASSERT_TRUE(vantrel::offline::WriteAudioFile(path, vantrel::offline::MakePinkNoise(48000, 3.0, -20, 2, 7), 48000,
                                                 k.format, error))
      << error;
    const std::string whole = ReadBytes(path);
    const size_t lastPage = whole.rfind("OggS");
    ASSERT_NE(lastPage, std::string::npos);
    ASSERT_GT(lastPage, 0u);
    struct Case
    {
      const char* what;
      std::string bytes;
      bool ends;
    };
    std::string noFlag = whole;
    noFlag[lastPage + 5] = static_cast<char>(noFlag[lastPage + 5] & ~0x04);  // its checksum no longer fits
    const Case kCases[] = {
      {"whole", whole, true},
      {"whole, with a tag after it", whole + "TAG" + std::string(125, ' '), true},
      {"cut in half", whole.substr(0, whole.size() / 2), false},
      {"one byte short", whole.substr(0, whole.size() - 1), false},
      {"without its last page", whole.substr(0, lastPage), false},
      {"its last page damaged", noFlag, false},
      {"no page at all", whole.substr(0, 20), false},
    };
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(EndsItsStream(c.bytes), c.ends);
      // The same from the end of a file.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(vantrel::offline::OggFileEndsItsStream(fd), c.ends);
      ::close(fd);
    }
  }
  fs::remove_all(dir);
}
} // namespace

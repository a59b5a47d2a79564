#include "host/offline/ContainerFacts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::offline
{
namespace
{
bool StartsWith(const uint8_t* bytes, size_t size, const char* text, size_t at = 0)
{
  const size_t n = std::strlen(text);
  return size >= at + n && std::memcmp(bytes + at, text, n) == 0;
}

uint32_t BigEndian32(const uint8_t* b)
{
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

uint32_t LittleEndian32(const uint8_t* b)
{
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

int LittleEndian16(const uint8_t* b)
{
  return b[0] | (b[1] << 8);
}
} // namespace

std::string ContainerOfHead(const uint8_t* b, size_t n)
{
  if (StartsWith(b, n, "RIFF") || StartsWith(b, n, "RIFX"))
    return "WAV";
  if (StartsWith(b, n, "RF64") || StartsWith(b, n, "BW64"))
    return "RF64";
  if (StartsWith(b, n, "FORM") && (StartsWith(b, n, "AIFF", 8) || StartsWith(b, n, "AIFC", 8)))
    return "AIFF";
  if (StartsWith(b, n, "FORM") && (StartsWith(b, n, "8SVX", 8) || StartsWith(b, n, "16SV", 8)))
    return "SVX";
  if (StartsWith(b, n, "caff"))
    return "CAF";
  if (StartsWith(b, n, "fLaC"))
    return "FLAC";
  if (StartsWith(b, n, "OggS"))
    return "Ogg";
  if (StartsWith(b, n, ".snd") || StartsWith(b, n, "dns."))
    return "AU";
  if (StartsWith(b, n, "riff") && n >= 8 && b[4] == 0x2E && b[5] == 0x91 && b[6] == 0xCF && b[7] == 0x11)
    return "W64";
  if (StartsWith(b, n, "Creative Voice File"))
    return "VOC";
  if (StartsWith(b, n, "2BIT"))
    return "AVR";
  if (StartsWith(b, n, " paf") || StartsWith(b, n, "fap "))
    return "PAF";
  if (StartsWith(b, n, "NIST_1A"))
    return "NIST";
  if (StartsWith(b, n, "MATLAB 5.0"))
    return "MAT5";
  if (StartsWith(b, n, "PVF1"))
    return "PVF";
  if (StartsWith(b, n, "Extended Instrument"))
    return "XI";
  if (StartsWith(b, n, "ALAW SOUNDFILE"))
    return "WVE";
  if (n >= 2 && b[0] == 0xF0 && b[1] == 0x7E)
    return "SDS";
  if (n >= 4 && ((b[0] == 0x64 && b[1] == 0xA3) || (b[2] == 0xA3 && b[3] == 0x64)))
    return "IRCAM";
  if (StartsWith(b, n, "ID3") || (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0))
    return "MPEG";
  return {};
}

std::string ContainerName(int format)
{
  switch (format & SF_FORMAT_TYPEMASK)
  {
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG: return "Ogg";
    case SF_FORMAT_MPEG: return "MPEG";
    default: break;
  }
  // The first word of libsndfile's name: "WAV (Microsoft)" -> "WAV".
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name)
    return "unknown";
  const std::string name = info.name;
  return name.substr(0, name.find(' '));
}

// A footer is not counted, as libsndfile does not count it in a file.
size_t Id3TagLength(const uint8_t* b, size_t n)
{
  constexpr size_t kHeader = 10;
  if (!StartsWith(b, n, "ID3") || n < kHeader || b[3] == 0xFF || b[4] == 0xFF)
    return 0;
  size_t body = 0;
  for (size_t i = 6; i < kHeader; ++i)
  {
    if (b[i] & 0x80)
      return 0;  // not a tag's size: each of its bytes holds seven bits
    body = (body << 7) | b[i];
  }
  return kHeader + body;
}

std::string FileHead(int fd, off_t start, size_t size)
{
  constexpr size_t kTagHeaderBytes = 10;
  uint8_t tag[kTagHeaderBytes] = {};
  off_t at = start;
  for (size_t length = 0; ::pread(fd, tag, sizeof tag, at) == static_cast<ssize_t>(sizeof tag) &&
                          (length = Id3TagLength(tag, sizeof tag)) > 0;)
    at += static_cast<off_t>(length);
  std::string head(size, '\0');
  size_t got = 0;
  while (got < size)
  {
    const ssize_t n = ::pread(fd, head.data() + got, size - got, at + static_cast<off_t>(got));
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

std::optional<int64_t> MpegStatedFrames(const uint8_t* b, size_t n)
{
  // The frame header: sync, version (3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5), layer (1: III), CRC,
  // bit rate, sample rate, padding, channel mode.
  constexpr size_t kHeaderBytes = 4;
  if (n < kHeaderBytes || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
    return std::nullopt;
  const int version = (b[1] >> 3) & 3;
  const int layer = (b[1] >> 1) & 3;
  const bool hasCrc = (b[1] & 1) == 0;
  const int bitRateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  const bool padded = ((b[2] >> 1) & 1) != 0;
  const bool mono = (b[3] >> 6) == 3;
  if (version == 1 || layer != 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
    return std::nullopt;  // not layer III, or a free or reserved bit rate or sample rate
  const bool mpeg1 = version == 3;
  constexpr int kMpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  constexpr int kMpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
  const int rate = kMpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitRateIndex];
  const int64_t samplesPerFrame = mpeg1 ? 1152 : 576;
  // Bytes in the frame: its samples' share of the bit rate, plus a padding byte.
  const size_t frameBytes = static_cast<size_t>(samplesPerFrame / 8 * kbps * 1000 / rate) + (padded ? 1 : 0);
  n = std::min(n, frameBytes);
  // The Xing or Info header follows the side information (its size set by version and channels).
  const size_t sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  size_t at = kHeaderBytes + (hasCrc ? 2 : 0) + sideInfo;
  constexpr size_t kTagBytes = 4;
  constexpr size_t kFieldBytes = 4;
  if (n < at + kTagBytes + 2 * kFieldBytes ||
      !(StartsWith(b, n, "Xing", at) || StartsWith(b, n, "Info", at)))
    return std::nullopt;
  at += kTagBytes;
  const uint32_t flags = BigEndian32(b + at);
  at += kFieldBytes;
  constexpr uint32_t kHasFrames = 1, kHasBytes = 2, kHasTable = 4, kHasQuality = 8;
  constexpr size_t kTableBytes = 100;
  if ((flags & kHasFrames) == 0)
    return std::nullopt;
  const int64_t frames = BigEndian32(b + at);
  at += kFieldBytes;
  at += ((flags & kHasBytes) ? kFieldBytes : 0) + ((flags & kHasTable) ? kTableBytes : 0) +
        ((flags & kHasQuality) ? kFieldBytes : 0);
  // The LAME extension: the encoder's name (9 bytes), 12 more bytes of settings, then the delay
  // and padding the encoder added, 12 bits each; none when the frame is too short to hold it.
  constexpr size_t kDelayAt = 21;
  int64_t delay = 0;
  int64_t padding = 0;
  if (n >= at + kDelayAt + 3)
  {
    const uint8_t* d = b + at + kDelayAt;
    delay = (int64_t{d[0]} << 4) | (d[1] >> 4);
    padding = (int64_t{d[1] & 0x0F} << 8) | d[2];
  }
  // libmpg123 also cuts the layer III decoder's own delay from the start, and never less than
  // that delay from the end.
  constexpr int64_t kDecoderDelay = 529;
  const int64_t stated = frames * samplesPerFrame - delay - std::max(padding, kDecoderDelay);
  if (frames == 0 || stated <= 0)
    return std::nullopt;
  return stated;
}

bool ExactLength(int format, int64_t frames, const std::string& head)
{
  if (frames == SF_COUNT_MAX)
    return false;
  switch (format & SF_FORMAT_TYPEMASK)
  {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG: return true;
    case SF_FORMAT_MPEG:
    {
      // The length libsndfile gives is the one the stream states only when the two agree; else
      // it is libmpg123's guess from the file's size.
      const std::optional<int64_t> stated =
        MpegStatedFrames(reinterpret_cast<const uint8_t*>(head.data()), head.size());
      return stated && *stated == frames;
    }
    default: return false;
  }
}

std::optional<UnstatedWavData> WavDataUnstated(const uint8_t* b, size_t n, bool& more)
{
  more = false;
  constexpr size_t kRiffHeaderBytes = 12;  // "RIFF", its size, "WAVE"
  constexpr size_t kChunkHeaderBytes = 8;  // name and size
  constexpr size_t kFmtBytes = 16;         // tag, channels, rate, bytes a second, frame bytes, bits
  constexpr size_t kExtensibleBytes = 40;  // ... then 2 + 22 bytes ending with the subformat's GUID
  constexpr int kTagPcm = 1, kTagFloat = 3, kTagALaw = 6, kTagMuLaw = 7, kTagExtensible = 0xFFFE;
  constexpr uint32_t kNoLength = 0xFFFFFFFF;
  if (!StartsWith(b, n, "RIFF") || (n >= kRiffHeaderBytes && !StartsWith(b, n, "WAVE", 8)))
    return std::nullopt;
  UnstatedWavData wav;
  bool haveFmt = false;
  for (size_t at = kRiffHeaderBytes;;)
  {
    if (n < at + kChunkHeaderBytes)
    {
      more = true;
      return std::nullopt;
    }
    const uint32_t size = LittleEndian32(b + at + 4);
    const uint8_t* body = b + at + kChunkHeaderBytes;
    if (StartsWith(b, n, "fmt ", at))
    {
      const size_t needed = size >= kExtensibleBytes ? kExtensibleBytes : kFmtBytes;
      if (size < kFmtBytes)
        return std::nullopt;
      if (n < at + kChunkHeaderBytes + needed)
      {
        more = true;
        return std::nullopt;
      }
      wav.mFormatTag = LittleEndian16(body);
      wav.mChannels = LittleEndian16(body + 2);
      wav.mSampleRate = static_cast<int>(std::min<uint32_t>(LittleEndian32(body + 4), INT32_MAX));
      wav.mFrameBytes = LittleEndian16(body + 12);
      bool extensible = false;
      if (wav.mFormatTag == kTagExtensible && needed == kExtensibleBytes)
      {
        // The subformat's GUID: its format tag, then the same 14 bytes for every such tag.
        constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        const uint8_t* guid = body + 24;
        if (std::memcmp(guid + 2, kGuidTail, sizeof kGuidTail) == 0)
        {
          wav.mFormatTag = LittleEndian16(guid);
          extensible = true;
        }
      }
      const int width = wav.mChannels > 0 && wav.mFrameBytes % wav.mChannels == 0 ? wav.mFrameBytes / wav.mChannels : 0;
      int samples = 0;
      if (wav.mFormatTag == kTagPcm)
        samples = width == 1 ? SF_FORMAT_PCM_U8 : width == 2 ? SF_FORMAT_PCM_16 : width == 3 ? SF_FORMAT_PCM_24
                : width == 4                                ? SF_FORMAT_PCM_32 : 0;
      else if (wav.mFormatTag == kTagFloat)
        samples = width == 4 ? SF_FORMAT_FLOAT : width == 8 ? SF_FORMAT_DOUBLE : 0;
      else if (wav.mFormatTag == kTagALaw || wav.mFormatTag == kTagMuLaw)
        samples = width != 1 ? 0 : wav.mFormatTag == kTagALaw ? SF_FORMAT_ALAW : SF_FORMAT_ULAW;
      if (samples != 0 && wav.mSampleRate > 0)
      {
        wav.mFormat = (extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | samples;
        wav.mRawFormat = SF_FORMAT_RAW | samples | SF_ENDIAN_LITTLE;
      }
      haveFmt = true;
    }
    else if (StartsWith(b, n, "data", at))
    {
      if (!haveFmt || (size != 0 && size != kNoLength))
        return std::nullopt;  // a length stated, or no samples libsndfile would read
      wav.mStart = at + kChunkHeaderBytes;
      wav.mZero = size == 0;
      return wav;
    }
    at += kChunkHeaderBytes + size + (size & 1);  // chunks are padded to an even length
  }
}

std::optional<UnstatedWavData> FileWavDataUnstated(int fd, off_t start)
{
  for (size_t size = 4096;; size *= 2)
  {
    const std::string head = FileHead(fd, start, std::min(size, kWavHeaderLimitBytes));
    bool more = false;
    const std::optional<UnstatedWavData> wav =
      WavDataUnstated(reinterpret_cast<const uint8_t*>(head.data()), head.size(), more);
    if (!more || head.size() < size || size >= kWavHeaderLimitBytes)
      return wav;
  }
}

namespace
{
// The Ogg page checksum: CRC-32 with the polynomial 0x04C11DB7, most significant bit first, from
// 0 and with nothing added at the end.
constexpr std::array<uint32_t, 256> MakeOggCrcTable()
{
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i)
  {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kOggCrcTable = MakeOggCrcTable();

// The page header: "OggS", version 0, header type, granule position (8), serial number (4),
// sequence number (4), checksum (4), segment count, then one lacing value per segment.
constexpr size_t kOggHeaderBytes = 27;
constexpr size_t kOggTypeAt = 5;
constexpr size_t kOggChecksumAt = 22;
constexpr size_t kOggSegmentsAt = 26;
constexpr uint8_t kOggEndOfStream = 0x04;

// The length of the whole page with a right checksum starting at `at`, or 0.
size_t OggPageAt(const uint8_t* b, size_t n, size_t at)
{
  if (!StartsWith(b, n, "OggS", at) || n < at + kOggHeaderBytes || b[at + 4] != 0)
    return 0;
  const size_t segments = b[at + kOggSegmentsAt];
  if (n < at + kOggHeaderBytes + segments)
    return 0;
  size_t length = kOggHeaderBytes + segments;
  for (size_t s = 0; s < segments; ++s)
    length += b[at + kOggHeaderBytes + s];
  if (n < at + length)
    return 0;
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i)
  {
    const bool inChecksum = i >= kOggChecksumAt && i < kOggChecksumAt + 4;
    const uint8_t byte = inChecksum ? 0 : b[at + i];
    crc = (crc << 8) ^ kOggCrcTable[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc == LittleEndian32(b + at + kOggChecksumAt) ? length : 0;
}
} // namespace

bool OggEndsItsStream(const uint8_t* b, size_t n)
{
  // From the end back: the first page found whole is the last one.
  for (size_t at = n >= kOggHeaderBytes ? n - kOggHeaderBytes + 1 : 0; at-- > 0;)
    if (OggPageAt(b, n, at) > 0)
      return (b[at + kOggTypeAt] & kOggEndOfStream) != 0;
  return false;
}

bool OggFileEndsItsStream(int fd)
{
  struct stat st{};
  if (::fstat(fd, &st) != 0)
    return true;
  const off_t end = st.st_size;
  const off_t from = std::max<off_t>(0, end - static_cast<off_t>(kOggTailBytes));
  std::string tail(static_cast<size_t>(end - from), '\0');
  size_t got = 0;
  while (got < tail.size())
  {
    const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, from + static_cast<off_t>(got));
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  if (got < tail.size())
    return true;
  return OggEndsItsStream(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
}
} // namespace vantrel::offline

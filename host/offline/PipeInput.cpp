#include "host/offline/PipeInput.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vantrel::offline
{
namespace
{
constexpr size_t kHeadBytes = 32;             // enough for every container's signature
constexpr size_t kKeptBytes = 1u << 20;       // how much of the start is kept to seek back into
constexpr size_t kFeedPieceBytes = 1u << 16;  // bytes moved per read while feeding

bool StartsWith(const uint8_t* bytes, size_t size, const char* text, size_t at = 0)
{
  const size_t n = std::strlen(text);
  return size >= at + n && std::memcmp(bytes + at, text, n) == 0;
}

// Writes all of the bytes; false when the reading end has gone or on another error.
bool WriteAll(int fd, const char* data, size_t size)
{
  while (size > 0)
  {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads until size bytes or the end of the stream; the count read, or -1 on an error.
ssize_t ReadFully(int fd, char* into, size_t size)
{
  size_t done = 0;
  while (done < size)
  {
    const ssize_t n = ::read(fd, into + done, size - done);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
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

PipeInput::~PipeInput()
{
  Close();
}

bool PipeInput::ReadHead(std::string& error)
{
  mHead.resize(kHeadBytes);
  const ssize_t got = ReadFully(mFd, mHead.data(), mHead.size());
  if (got < 0)
  {
    error = std::strerror(errno);
    mHead.clear();
    return false;
  }
  mHead.resize(static_cast<size_t>(got));
  mConsumed = got;
  return true;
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

namespace
{
uint32_t BigEndian32(const uint8_t* b)
{
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}
} // namespace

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

bool PipeInput::SkipTags(std::string& error)
{
  // libsndfile reads a file past such tags to the container after them; so is a stream.
  for (size_t tag = 0; (tag = Id3TagLength(reinterpret_cast<const uint8_t*>(mHead.data()), mHead.size())) > 0;)
  {
    if (tag <= mHead.size())
      mHead.erase(0, tag);
    else
    {
      std::vector<char> skipped(kFeedPieceBytes);
      for (size_t left = tag - mHead.size(); left > 0;)
      {
        const ssize_t got = ReadFully(mFd, skipped.data(), std::min(left, skipped.size()));
        if (got < 0)
        {
          error = std::strerror(errno);
          return false;
        }
        if (got == 0)
          break;  // a stream that is all tag: nothing left to name
        left -= static_cast<size_t>(got);
      }
      mHead.clear();
    }
    // The first bytes after the tag are the stream's start.
    const size_t had = mHead.size();
    mHead.resize(kHeadBytes);
    const ssize_t got = had < kHeadBytes ? ReadFully(mFd, mHead.data() + had, kHeadBytes - had) : 0;
    if (got < 0)
    {
      error = std::strerror(errno);
      return false;
    }
    mHead.resize(std::min(kHeadBytes, had + static_cast<size_t>(got)));
    mConsumed = static_cast<sf_count_t>(mHead.size());
  }
  return true;
}

bool PipeInput::Open(int fd, bool owned, const std::string& name, SNDFILE*& file, SF_INFO& info, std::string& error)
{
  Close();
  mFd = fd;
  mOwned = owned;
  file = nullptr;
  info = SF_INFO{};
  std::string reason;
  if (!ReadHead(reason) || !SkipTags(reason))
  {
    error = "cannot read " + name + ": " + reason;
    return false;
  }
  const std::string container =
    ContainerOfHead(reinterpret_cast<const uint8_t*>(mHead.data()), mHead.size());
  auto refuse = [&](const std::string& what) {
    error = "cannot read " + name + ": " + what + " cannot be read from a pipe; save it to a file first";
    return false;
  };
  // These come out of libsndfile's pipe reading shifted, empty or garbled without an error.
  if (container == "RF64" || container == "CAF" || container == "SDS")
    return refuse(container);

  if (container == "FLAC" || container == "MPEG")
  {
    // libsndfile's pipe reading loses the first bytes of a FLAC stream, and reads past the end
    // of a buffer of its own on an MPEG stream; its file reading only seeks back into the first
    // few bytes, which are kept (an MPEG decoder's look at the unknown end is answered "cannot").
    SF_VIRTUAL_IO io{&VirtualLength, &VirtualSeek, &VirtualRead, &VirtualWrite, &VirtualTell};
    mPosition = 0;
    file = sf_open_virtual(&io, SFM_READ, &info, this);
  }
  else
  {
    int readEnd = -1;
    if (!StartFeed(readEnd, reason))
    {
      error = "cannot read " + name + ": " + reason;
      return false;
    }
    file = sf_open_fd(readEnd, SFM_READ, &info, SF_FALSE);
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  // G721/G723 ADPCM in AU comes through a pipe as an empty file.
  const bool adpcmAu =
    major == SF_FORMAT_AU && (sub == SF_FORMAT_G721_32 || sub == SF_FORMAT_G723_24 || sub == SF_FORMAT_G723_40);
  if (file && (mLostPlace || adpcmAu || major == SF_FORMAT_RF64 || major == SF_FORMAT_CAF || major == SF_FORMAT_SDS))
  {
    sf_close(file);
    file = nullptr;
    return refuse(adpcmAu                  ? "AU with G721 or G723 ADPCM samples"
                  : major == SF_FORMAT_RF64 ? "RF64"
                  : major == SF_FORMAT_CAF ? "CAF"
                  : major == SF_FORMAT_SDS ? "SDS"
                                           : container);
  }
  if (!file)
  {
    const std::string why = sf_strerror(nullptr);
    if (container.empty())
      error = name + " is not an audio file libsndfile can read: " + why +
              " (HTK and SD2 files, which it tells only by their file name, must be read from a file)";
    else
      error = "cannot read the " + container + " stream on " + name + ": " + why +
              " (some " + container + " files can be read only from a file: save it to a file first)";
    return false;
  }
  return true;
}

bool PipeInput::StartFeed(int& readEnd, std::string& error)
{
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0)
  {
    error = std::strerror(errno);
    return false;
  }
  mStopEvent = ::eventfd(0, EFD_CLOEXEC);
  if (mStopEvent < 0)
  {
    error = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  mFeedRead = fds[0];
  readEnd = fds[0];
  const int writeEnd = fds[1];
  mFeeder = std::thread([this, writeEnd] { Feed(writeEnd); });
  return true;
}

// The first bytes, then the rest of the stream as it comes, until its end, a stop request or the
// reading end closing.
void PipeInput::Feed(int writeEnd)
{
  // A closed reading end shows as EPIPE here instead of a signal for the whole process.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  std::vector<char> piece(kFeedPieceBytes);
  bool open = WriteAll(writeEnd, mHead.data(), mHead.size());
  while (open)
  {
    pollfd waits[2] = {{mFd, POLLIN, 0}, {mStopEvent, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0)
    {
      if (errno == EINTR)
        continue;
      break;
    }
    if (waits[1].revents != 0)
      break;
    const ssize_t n = ::read(mFd, piece.data(), piece.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      break;
    open = WriteAll(writeEnd, piece.data(), static_cast<size_t>(n));
  }
  ::close(writeEnd);
}

void PipeInput::Close()
{
  if (mFeeder.joinable())
  {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(mStopEvent, &one, sizeof one);
    ::close(mFeedRead);  // a write blocked on a full pipe fails at once
    mFeedRead = -1;
    mFeeder.join();
  }
  if (mFeedRead >= 0)
    ::close(mFeedRead);
  if (mStopEvent >= 0)
    ::close(mStopEvent);
  if (mOwned && mFd >= 0)
    ::close(mFd);
  mFeedRead = -1;
  mStopEvent = -1;
  mFd = -1;
  mOwned = false;
  mHead.clear();
  mPosition = 0;
  mConsumed = 0;
  mLostPlace = false;
}

sf_count_t PipeInput::VirtualLength(void*)
{
  return SF_COUNT_MAX;  // not known until the end
}

sf_count_t PipeInput::VirtualTell(void* self)
{
  return static_cast<PipeInput*>(self)->mPosition;
}

sf_count_t PipeInput::VirtualWrite(const void*, sf_count_t, void*)
{
  return 0;
}

sf_count_t PipeInput::VirtualSeek(sf_count_t offset, int whence, void* self)
{
  PipeInput& s = *static_cast<PipeInput*>(self);
  sf_count_t target = -1;
  if (whence == SEEK_SET)
    target = offset;
  else if (whence == SEEK_CUR)
    target = s.mPosition + offset;
  else
    return -1;  // the end is not known until it comes: the caller is told, and reads on
  // Bytes read and not kept cannot be gone back to, nor can the unknown end be seeked to.
  const sf_count_t kept = static_cast<sf_count_t>(s.mHead.size());
  if (target < 0 || (target >= kept && target < s.mConsumed))
  {
    s.mLostPlace = true;
    return -1;
  }
  s.mPosition = target;  // a seek forward skips bytes at the next read
  return target;
}

sf_count_t PipeInput::VirtualRead(void* ptr, sf_count_t count, void* self)
{
  PipeInput& s = *static_cast<PipeInput*>(self);
  char* out = static_cast<char*>(ptr);
  sf_count_t done = 0;
  const sf_count_t kept = static_cast<sf_count_t>(s.mHead.size());
  if (s.mPosition < kept)
  {
    done = std::min(count, kept - s.mPosition);
    std::memcpy(out, s.mHead.data() + s.mPosition, static_cast<size_t>(done));
    s.mPosition += done;
  }
  if (done < count && s.mPosition < s.mConsumed)
  {
    s.mLostPlace = true;  // past the kept bytes and behind what was taken: those bytes are gone
    return done;
  }
  if (done < count)
    done += s.ReadOn(out + done, count - done);
  return done;
}

// Reads from the descriptor at mPosition (at or past what was taken), keeping the bytes while
// the kept start is whole and under its limit.
sf_count_t PipeInput::ReadOn(void* into, sf_count_t count)
{
  char* out = static_cast<char*>(into);
  auto take = [&](char* to, sf_count_t n) -> sf_count_t {
    const ssize_t got = ReadFully(mFd, to, static_cast<size_t>(n));
    if (got <= 0)
      return 0;
    if (static_cast<sf_count_t>(mHead.size()) == mConsumed && mHead.size() + static_cast<size_t>(got) <= kKeptBytes)
      mHead.append(to, static_cast<size_t>(got));
    mConsumed += got;
    return got;
  };
  while (mConsumed < mPosition)
  {
    if (take(out, std::min(count, mPosition - mConsumed)) == 0)
      return 0;
  }
  const sf_count_t got = take(out, count);
  mPosition += got;
  return got;
}
} // namespace vantrel::offline

#include "host/offline/PipeInput.h"

#include "host/offline/ContainerFacts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

  if (container == "WAV")
  {
    std::optional<UnstatedWavData> wav;
    if (!ReadWavHeader(wav, reason))
    {
      error = "cannot read " + name + ": " + reason;
      return false;
    }
    if (wav && (wav->mFormat != 0 || wav->mZero))
      return OpenUnstatedWav(*wav, name, file, info, error);
  }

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
    // An Ogg stream's length is known only from its last page: whether that closes the stream
    // is seen as it passes.
    mKeepOggTail = container == "Ogg";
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

bool PipeInput::ReadWavHeader(std::optional<UnstatedWavData>& wav, std::string& error)
{
  for (;;)
  {
    bool more = false;
    wav = WavDataUnstated(reinterpret_cast<const uint8_t*>(mHead.data()), mHead.size(), more);
    if (!more || mHead.size() >= kWavHeaderLimitBytes)
      return true;
    const size_t had = mHead.size();
    mHead.resize(std::min(2 * had, kWavHeaderLimitBytes));
    const ssize_t got = ReadFully(mFd, mHead.data() + had, mHead.size() - had);
    if (got < 0)
    {
      error = std::strerror(errno);
      mHead.resize(had);
      return false;
    }
    mHead.resize(had + static_cast<size_t>(got));
    mConsumed = static_cast<sf_count_t>(mHead.size());
    if (got == 0)
      return true;  // the stream ends within its header: libsndfile says what is wrong
  }
}

bool PipeInput::OpenUnstatedWav(const UnstatedWavData& wav, const std::string& name, SNDFILE*& file, SF_INFO& info,
                                std::string& error)
{
  if (wav.mFormat == 0)
  {
    char tag[8];
    std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(wav.mFormatTag));
    error = "cannot read " + name + ": its WAV header says its data chunk holds 0 bytes (a recording never "
            "finished?), and its samples (format tag " + tag + ") cannot be read without their length";
    return false;
  }
  // The samples alone, headerless, from their start to the stream's end.
  mHead.erase(0, wav.mStart);
  int readEnd = -1;
  std::string reason;
  if (!StartFeed(readEnd, reason))
  {
    error = "cannot read " + name + ": " + reason;
    return false;
  }
  info.format = wav.mRawFormat;
  info.channels = wav.mChannels;
  info.samplerate = wav.mSampleRate;
  file = sf_open_fd(readEnd, SFM_READ, &info, SF_FALSE);
  if (!file)
  {
    error = "cannot read the WAV stream on " + name + ": " + sf_strerror(nullptr);
    return false;
  }
  info.format = wav.mFormat;
  info.frames = SF_COUNT_MAX;  // not known until the end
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
  auto keepTail = [this](const char* bytes, size_t size) {
    if (!mKeepOggTail)
      return;
    mOggTail.append(bytes, size);
    if (mOggTail.size() > 2 * kOggTailBytes)
      mOggTail.erase(0, mOggTail.size() - kOggTailBytes);
  };
  keepTail(mHead.data(), mHead.size());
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
    if (n == 0 && mKeepOggTail)
      mOggEnding.store(OggEndsItsStream(reinterpret_cast<const uint8_t*>(mOggTail.data()), mOggTail.size())
                         ? kOggWhole
                         : kOggCut,
                       std::memory_order_release);
    if (n <= 0)
      break;
    keepTail(piece.data(), static_cast<size_t>(n));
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
  mKeepOggTail = false;
  mOggTail.clear();
  mOggEnding = kOggNotEnded;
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

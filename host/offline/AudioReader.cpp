#include "host/offline/AudioReader.h"

#include "host/offline/ContainerFacts.h"
#include "host/offline/PipeInput.h"
#include "host/offline/ShownText.h"
#include "host/offline/SndfileOpens.h"
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::offline
{
namespace
{
// Pieces hold a fixed number of samples whatever channel count a header claims.
constexpr int64_t kReadPieceSamples = 2 * 65536;  // samples per libsndfile read

bool IsRegularFile(int fd)
{
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A FIFO, socket or device: read once, in order, without seeking.
bool IsStream(const std::string& path)
{
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode));
}
} // namespace

AudioReader::~AudioReader()
{
  Close();
}

void AudioReader::Close()
{
  if (mFile)
    sf_close(mFile);
  mFile = nullptr;
  mPipe.reset();
  if (mAgain >= 0)
    ::close(mAgain);
  mAgain = -1;
  mStart = 0;
  mAsStream = false;
  mExactLength = false;
  mOggCut = false;
}

void AudioReader::OpenedStream()
{
  mExactLength = ExactLength(mInfo.format, mInfo.frames, mPipe->Head());
  ChooseFetch();
}

bool AudioReader::OpenedFile(int fd, off_t start, const std::string& name, std::string& error)
{
  mAgain = fd;
  mStart = start;
  mName = name;
  const int major = mInfo.format & SF_FORMAT_TYPEMASK;
  const bool mpeg = major == SF_FORMAT_MPEG;
  // Enough for an MPEG stream's first frame: the largest layer III frame is 1441 bytes.
  constexpr size_t kMpegHeadBytes = 4096;
  mExactLength =
    ExactLength(mInfo.format, mInfo.frames, mpeg && fd >= 0 ? FileHead(fd, start, kMpegHeadBytes) : std::string());
  // An Ogg file's length is libsndfile's from its last page: a cut file reads whole up to there.
  mOggCut = major == SF_FORMAT_OGG && fd >= 0 && !OggFileEndsItsStream(fd);
  // libsndfile reads a WAV file whose header states no length for its samples no further than 4
  // GiB (0xFFFFFFFF) or not at all (0); read as a stream, the samples go to the file's end.
  const std::optional<UnstatedWavData> wav =
    (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && fd >= 0 ? FileWavDataUnstated(fd, start) : std::nullopt;
  const bool unstatedWav = wav && (wav->mFormat != 0 || wav->mZero);
  if ((mpeg && !mExactLength && fd >= 0) || unstatedWav)
  {
    // libsndfile stops reading an MPEG file at the length libmpg123 guesses from the file's size
    // and first frame when the stream states none: short of the end at a variable bit rate.
    // Read as a stream, with no end known before it comes, the file is read to its end.
    int64_t guess = mInfo.frames;
    struct stat st{};
    if (unstatedWav && wav->mFrameBytes > 0 && ::fstat(fd, &st) == 0)
      guess = std::max<int64_t>(0, st.st_size - start - static_cast<off_t>(wav->mStart)) / wav->mFrameBytes;
    sf_close(mFile);
    mFile = nullptr;
    mAsStream = true;
    if (!OpenStream(error))
    {
      Close();
      return false;
    }
    if (mInfo.frames == SF_COUNT_MAX)
      mInfo.frames = guess;  // for a progress bar
  }
  if (!mAsStream && mInfo.seekable && mAgain >= 0)
  {
    ::close(mAgain);  // libsndfile goes back to the start itself
    mAgain = -1;
  }
  ChooseFetch();
  return true;
}

bool AudioReader::OpenStream(std::string& error)
{
  if (::lseek(mAgain, mStart, SEEK_SET) != mStart)
  {
    error = "cannot read " + mName + ": " + std::strerror(errno);
    return false;
  }
  mPipe = std::make_unique<PipeInput>();
  return mPipe->Open(mAgain, false, mName, mFile, mInfo, error);
}

bool AudioReader::OpenAgain()
{
  const auto opens = LockSndfileOpens();
  const SF_INFO was = mInfo;
  sf_close(mFile);
  mFile = nullptr;
  mPipe.reset();
  mInfo = SF_INFO{};
  mFramesRead = 0;
  std::string error;
  if (mAsStream)
  {
    if (OpenStream(error) && mInfo.frames == SF_COUNT_MAX)
      mInfo.frames = was.frames;
  }
  else if (::lseek(mAgain, mStart, SEEK_SET) == mStart)
    mFile = sf_open_fd(mAgain, SFM_READ, &mInfo, SF_FALSE);
  // The same audio as before, unless the file was changed in the meantime.
  if (mFile && mInfo.format == was.format && mInfo.channels == was.channels && mInfo.samplerate == was.samplerate &&
      mInfo.frames == was.frames)
    return true;
  Close();
  return false;
}

bool AudioReader::Open(const std::string& path, std::string& error)
{
  const auto opens = LockSndfileOpens();
  Close();
  mInfo = SF_INFO{};
  mFramesRead = 0;
  if (path == kStandardStream && IsRegularFile(STDIN_FILENO))
  {
    // A file redirected onto the standard input reads (and seeks) as the file itself.
    const off_t start = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    mFile = sf_open_fd(STDIN_FILENO, SFM_READ, &mInfo, SF_FALSE);
    if (!mFile)
    {
      error = "the standard input is not an audio file libsndfile can read: " + std::string(sf_strerror(nullptr));
      return false;
    }
    return OpenedFile(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0), start, "the standard input", error);
  }
  if (path == kStandardStream)
  {
    mPipe = std::make_unique<PipeInput>();
    if (!mPipe->Open(STDIN_FILENO, false, "the standard input", mFile, mInfo, error))
    {
      Close();
      return false;
    }
    OpenedStream();
    return true;
  }
  if (access(path.c_str(), F_OK) != 0)
  {
    error = "cannot open " + QuotedPath(path) + ": " + std::strerror(errno);
    return false;
  }
  if (os::IsDirectory(path))
  {
    error = "cannot open " + QuotedPath(path) + ": it is a directory";
    return false;
  }
  if (access(path.c_str(), R_OK) != 0)
  {
    error = "cannot read " + QuotedPath(path) + ": " + std::strerror(errno);
    return false;
  }
  if (IsStream(path))
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
      error = "cannot open " + QuotedPath(path) + ": " + std::strerror(errno);
      return false;
    }
    mPipe = std::make_unique<PipeInput>();
    if (!mPipe->Open(fd, true, QuotedPath(path), mFile, mInfo, error))
    {
      Close();
      return false;
    }
    OpenedStream();
    return true;
  }
  mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
  if (!mFile)
  {
    error = QuotedPath(path) + " is not an audio file libsndfile can read: " + sf_strerror(nullptr);
    return false;
  }
  return OpenedFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0, QuotedPath(path), error);
}

bool AudioReader::OpenWritten(const std::string& path, int format, int sampleRate, int numChannels,
                              std::string& error)
{
  const auto opens = LockSndfileOpens();
  Close();
  mInfo = SF_INFO{};
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
  {
    mInfo.format = format;
    mInfo.samplerate = sampleRate;
    mInfo.channels = numChannels;
  }
  mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
  if (!mFile)
  {
    error = QuotedPath(path) + " cannot be read back: " + sf_strerror(nullptr);
    return false;
  }
  mExactLength = ExactLength(mInfo.format, mInfo.frames, {});
  ChooseFetch();
  return true;
}

void AudioReader::ChooseFetch()
{
  // Float samples widen to double exactly; 16-bit samples scaled by 2^-15 are exactly what
  // libsndfile's normalised double read gives.
  switch (mInfo.format & SF_FORMAT_SUBMASK)
  {
    case SF_FORMAT_FLOAT: mFetch = SampleType::kFloat; break;
    case SF_FORMAT_PCM_16: mFetch = SampleType::kShort; break;
    default: mFetch = SampleType::kDouble; break;
  }
}

template <typename Sample>
int64_t AudioReader::ReadAs(std::vector<Sample>& scratch, double* const* channels, int64_t frames, double scale)
{
  const size_t nCh = static_cast<size_t>(mInfo.channels);
  int64_t done = 0;
  while (done < frames)
  {
    const int64_t pieceFrames = std::max<int64_t>(1, kReadPieceSamples / static_cast<int64_t>(nCh));
    const int64_t want = std::min(frames - done, pieceFrames);
    if (scratch.size() < static_cast<size_t>(want) * nCh)
      scratch.resize(static_cast<size_t>(want) * nCh);
    sf_count_t got = 0;
    if constexpr (std::is_same_v<Sample, float>)
      got = sf_readf_float(mFile, scratch.data(), want);
    else if constexpr (std::is_same_v<Sample, short>)
      got = sf_readf_short(mFile, scratch.data(), want);
    else
      got = sf_readf_double(mFile, scratch.data(), want);
    if (got <= 0)
      break;
    Deinterleave(scratch.data(), nCh, channels, done, got, scale);
    done += got;
    if (got < want)
      break;
  }
  mFramesRead += done;
  return done;
}

template <typename Sample>
int64_t AudioReader::FetchAs(std::vector<Sample>& samples, int64_t frames)
{
  const size_t nCh = static_cast<size_t>(mInfo.channels);
  if (samples.size() < static_cast<size_t>(frames) * nCh)
    samples.resize(static_cast<size_t>(frames) * nCh);
  // The same reads as ReadAs: pieces of a fixed number of samples, ending at a short one.
  int64_t done = 0;
  while (done < frames)
  {
    const int64_t pieceFrames = std::max<int64_t>(1, kReadPieceSamples / static_cast<int64_t>(nCh));
    const int64_t want = std::min(frames - done, pieceFrames);
    Sample* into = samples.data() + static_cast<size_t>(done) * nCh;
    sf_count_t got = 0;
    if constexpr (std::is_same_v<Sample, float>)
      got = sf_readf_float(mFile, into, want);
    else if constexpr (std::is_same_v<Sample, short>)
      got = sf_readf_short(mFile, into, want);
    else
      got = sf_readf_double(mFile, into, want);
    if (got <= 0)
      break;
    done += got;
    if (got < want)
      break;
  }
  mFramesRead += done;
  return done;
}

int64_t AudioReader::Fetch(InterleavedSamples& samples, int64_t frames)
{
  samples.mFrames = 0;
  if (!mFile || frames <= 0)
    return 0;
  switch (mFetch)
  {
    case SampleType::kFloat: samples.mFrames = FetchAs(samples.mFloats, frames); break;
    case SampleType::kShort: samples.mFrames = FetchAs(samples.mShorts, frames); break;
    case SampleType::kDouble: samples.mFrames = FetchAs(samples.mDoubles, frames); break;
  }
  return samples.mFrames;
}

void AudioReader::Unpack(const InterleavedSamples& samples, int64_t at, int64_t frames, double* const* channels) const
{
  const size_t nCh = static_cast<size_t>(mInfo.channels);
  const size_t from = static_cast<size_t>(at) * nCh;
  switch (mFetch)
  {
    case SampleType::kFloat: Deinterleave(samples.mFloats.data() + from, nCh, channels, 0, frames, 1.0); return;
    case SampleType::kShort: Deinterleave(samples.mShorts.data() + from, nCh, channels, 0, frames, kShortScale); return;
    case SampleType::kDouble: Deinterleave(samples.mDoubles.data() + from, nCh, channels, 0, frames, 1.0); return;
  }
}

int64_t AudioReader::Read(double* const* channels, int64_t frames)
{
  if (!mFile || frames <= 0)
    return 0;
  switch (mFetch)
  {
    case SampleType::kFloat: return ReadAs(mFloats, channels, frames, 1.0);
    case SampleType::kShort: return ReadAs(mShorts, channels, frames, kShortScale);
    case SampleType::kDouble: break;
  }
  return ReadAs(mDoubles, channels, frames, 1.0);
}

bool AudioReader::Rewind()
{
  if (!mFile)
    return false;
  if (!mPipe && mInfo.seekable && sf_seek(mFile, 0, SEEK_SET) == 0)
  {
    mFramesRead = 0;
    return true;
  }
  return mAgain >= 0 && OpenAgain();
}

std::string AudioReader::ReadFault() const
{
  if (!mFile)
    return {};
  const int major = mInfo.format & SF_FORMAT_TYPEMASK;
  // An Ogg stream's length is known only from its last page, so one cut short reads whole up to
  // there; its last page does not close it.
  if (mOggCut || (mPipe && mPipe->OggCutShort()))
    return "the input ends after " + std::to_string(mFramesRead) + " frames: the Ogg stream is cut short";
  // Every frame the header announces was read: an error after them is about bytes after the
  // audio (a tag at the end, say), which the decoder may or may not reach depending on how far
  // the last read looked ahead.
  if (mExactLength && mFramesRead >= mInfo.frames)
    return {};
  const int decoderError = sf_error(mFile);
  if (decoderError == SF_ERR_NO_ERROR && !mExactLength)
    return {};
  const std::string container = ContainerName(major);
  std::string where = "the input ends after " + std::to_string(mFramesRead);
  where += mExactLength ? " of " + std::to_string(mInfo.frames) + " frames" : " frames";
  if (decoderError != SF_ERR_NO_ERROR)
  {
    // libsndfile's "Error : flac decoder lost sync." -> "flac decoder lost sync"
    std::string reason = sf_strerror(mFile);
    if (reason.rfind("Error : ", 0) == 0)
      reason.erase(0, 8);
    if (!reason.empty() && reason.back() == '.')
      reason.pop_back();
    return where + ": the " + container + " stream is damaged (" + reason + ")";
  }
  return where + ": the " + container + " stream is cut short or damaged";
}
} // namespace vantrel::offline

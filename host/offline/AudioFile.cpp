#include "host/offline/AudioFile.h"

#include "host/offline/ContainerFacts.h"
#include "host/offline/OutputFormat.h"
#include "host/offline/PipeInput.h"
#include "host/offline/ShownText.h"
#include "host/offline/SndfileOpens.h"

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
constexpr int64_t kWholeFileBlockFrames = 65536;
constexpr int64_t kWholeFileBlockSamples = 2 * kWholeFileBlockFrames;
// Pieces hold a fixed number of samples whatever channel count a header claims.
constexpr int64_t kReadPieceSamples = 2 * 65536;  // samples per libsndfile read
constexpr int64_t kWritePieceFrames = 65536;  // frames per libsndfile write
constexpr double kShortScale = 1.0 / 32768.0;  // 16-bit samples to full scale 1
constexpr size_t kMaxBinaryFileBytes = 16u << 20;  // state chunks are a few kilobytes
constexpr size_t kBinaryReadBlockBytes = 65536;

// Interleaved samples to one buffer per channel (from frame `at` on), scaled; stereo, the usual
// case, in a loop the compiler turns into vector code.
template <typename Sample>
void Deinterleave(const Sample* src, size_t nCh, double* const* channels, int64_t at, int64_t frames, double scale)
{
  const size_t n = static_cast<size_t>(frames);
  if (nCh == 2)
  {
    double* left = channels[0] + at;
    double* right = channels[1] + at;
    for (size_t j = 0; j < n; ++j)
    {
      left[j] = static_cast<double>(src[2 * j]) * scale;
      right[j] = static_cast<double>(src[2 * j + 1]) * scale;
    }
    return;
  }
  for (size_t c = 0; c < nCh; ++c)
  {
    double* dest = channels[c] + at;
    for (size_t j = 0; j < n; ++j)
      dest[j] = static_cast<double>(src[j * nCh + c]) * scale;
  }
}

// One buffer per channel (from frame `at` on) to interleaved samples of type Sample.
template <typename Sample>
void Interleave(const double* const* channels, int64_t at, int64_t frames, size_t nCh, Sample* dest)
{
  const size_t n = static_cast<size_t>(frames);
  if (nCh == 2)
  {
    const double* left = channels[0] + at;
    const double* right = channels[1] + at;
    for (size_t j = 0; j < n; ++j)
    {
      dest[2 * j] = static_cast<Sample>(left[j]);
      dest[2 * j + 1] = static_cast<Sample>(right[j]);
    }
    return;
  }
  for (size_t c = 0; c < nCh; ++c)
  {
    const double* src = channels[c] + at;
    for (size_t j = 0; j < n; ++j)
      dest[j * nCh + c] = static_cast<Sample>(src[j]);
  }
}

// Samples (full scale 1) to the integer words of `bits` a file stores, rounded to nearest and
// clipped at full scale; a NaN stores 0. 16-bit words go as shorts, the others left-justified in
// 32-bit integers, as libsndfile takes them. Rounding (ties to even, as lrint does) by adding and
// taking away 1.5 x 2^52, and clamping by comparisons: no branches and no library calls, so the
// loop runs on vectors.
template <typename Word>
void ToStoredWords(const double* samples, size_t count, int bits, Word* words)
{
  static_assert(sizeof(Word) == 2 || sizeof(Word) == 4);
  constexpr double kRound = 6755399441055744.0;
  const double scale = static_cast<double>(int64_t{1} << (bits - 1));
  const int shift = sizeof(Word) == 2 ? 0 : 32 - bits;
  for (size_t i = 0; i < count; ++i)
  {
    double t = samples[i] == samples[i] ? samples[i] * scale : 0.0;
    t = t < -scale ? -scale : t;
    t = t > scale - 1.0 ? scale - 1.0 : t;
    const auto v = static_cast<int64_t>((t + kRound) - kRound);
    words[i] = static_cast<Word>(static_cast<uint32_t>(v) << shift);
  }
}

bool IsDirectory(const std::string& path)
{
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
  if (IsDirectory(path))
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

AudioWriter::~AudioWriter()
{
  Discard();
}

void SampleDigest::Add(const int* words, size_t count)
{
  for (size_t i = 0; i < count; ++i)
    AddWord(static_cast<uint32_t>(words[i]));
}

void SampleDigest::Add(const double* const* channels, int numChannels, int64_t frames)
{
  constexpr double kWordScale = 2147483648.0;  // full scale 1 to a left-justified 32-bit word
  for (int64_t j = 0; j < frames; ++j)
    for (int c = 0; c < numChannels; ++c)
      AddWord(static_cast<uint32_t>(static_cast<int64_t>(channels[c][j] * kWordScale)));
}

void AudioWriter::Discard()
{
  if (mFile)
  {
    sf_close(mFile);
    mFile = nullptr;
  }
  mPipe.reset();
  mRelay.reset();
  mOutput.Discard();
}

bool AudioWriter::OpenStandardOutput(int format, SF_INFO& info, std::string& reason)
{
  const int fd = mOutput.Descriptor();
  switch (mOutput.Sink().mKind)
  {
    case OutputSink::kFile:
      if (!mOutput.ClearStandardOutput(reason))
        return false;
      mFile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
      break;
    case OutputSink::kDiscard: mFile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE); break;
    case OutputSink::kPipe:
    case OutputSink::kStream:
      // FLAC into a stream that cannot seek back ends with its last frame, its length left
      // unknown in its header.
      if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
      {
        mPipe = std::make_unique<PipeOutput>(fd);
        mFile = mPipe->Open(info);
      }
      // libsndfile writes front to back into what it finds to be a pipe; anything else (a file
      // opened for appending, a terminal) gets a pipe of its own in between.
      else if (mOutput.Sink().mKind == OutputSink::kPipe)
        mFile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
      else
      {
        mRelay = std::make_unique<PipeRelay>(fd);
        if (!mRelay->Start(reason))
          return false;
        mFile = sf_open_fd(mRelay->WriteEnd(), SFM_WRITE, &info, SF_FALSE);
      }
      break;
  }
  if (!mFile)
    reason = sf_strerror(nullptr);
  return mFile != nullptr;
}

bool AudioWriter::WriteError(const std::string& reason, std::string& error)
{
  error = "cannot write " + QuotedPath(mPath) + ": " + reason;
  Discard();
  return false;
}

bool AudioWriter::OpenDestination(const std::string& path, std::string& error)
{
  const auto opens = LockSndfileOpens();
  Discard();
  mPath = path;
  std::string reason;
  if (!mOutput.Open(path, reason))
    return WriteError(reason, error);
  return true;
}

bool AudioWriter::Start(int format, int sampleRate, int numChannels, std::string& error)
{
  if (mFile || (mOutput.Descriptor() < 0))
    return WriteError("not open", error);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = numChannels;
  info.format = format;
  if (!sf_format_check(&info))
    return WriteError("libsndfile cannot write this format", error);
  std::string reason;
  // The descriptor stays the OutputFile's: libsndfile does not close it.
  if (mOutput.IsStandardOutput() ? !OpenStandardOutput(format, info, reason)
                                 : !(mFile = sf_open_fd(mOutput.Descriptor(), SFM_WRITE, &info, SF_FALSE)))
    return WriteError(mOutput.IsStandardOutput() ? reason : sf_strerror(nullptr), error);
  // Integer formats: samples beyond full scale are clipped instead of wrapping round.
  sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  mNumChannels = numChannels;
  mFinished = false;
  mPending.mFrames = 0;
  mDigest = SampleDigest{};
  const StoredForm form = StoredFormOf(format);
  mBits = form.mBits;
  switch (form.mStorage)
  {
    case Storage::kFloat: mConversion = Conversion::kFloat; break;
    case Storage::kDouble: mConversion = Conversion::kDouble; break;
    case Storage::kInteger: mConversion = Conversion::kInteger; break;
    case Storage::kLossless: mConversion = Conversion::kLossless; break;
    case Storage::kLossy: mConversion = Conversion::kEncoder; break;
  }
  // Vorbis and Opus code floats, which pass full scale.
  mClipEncoded = form.mClips;
  return true;
}

bool AudioWriter::Open(const std::string& path, int format, int sampleRate, int numChannels, std::string& error)
{
  return OpenDestination(path, error) && Start(format, sampleRate, numChannels, error);
}

bool AudioWriter::Write(const double* const* channels, int64_t frames)
{
  if (!mFile)
    return false;
  std::vector<const double*> at(channels, channels + mNumChannels);
  for (int64_t done = 0; done < frames;)
  {
    const int64_t n = std::min(frames - done, kWritePieceFrames - mPending.mFrames);
    Pack(at.data(), n, mPending);
    for (const double*& p : at)
      p += n;
    done += n;
    if (mPending.mFrames == kWritePieceFrames)
    {
      const bool wrote = WritePacked(mPending);
      mPending.mFrames = 0;
      if (!wrote)
        return false;
    }
  }
  return true;
}

bool AudioWriter::WriteFrames(const void* interleaved, int64_t frames)
{
  if (!mFile)
    return false;
  if (frames <= 0)
    return true;
  errno = 0;
  sf_count_t wrote = 0;
  switch (mConversion)
  {
    case Conversion::kFloat: wrote = sf_writef_float(mFile, static_cast<const float*>(interleaved), frames); break;
    case Conversion::kInteger:
      wrote = mBits == 16 ? sf_writef_short(mFile, static_cast<const short*>(interleaved), frames)
                          : sf_writef_int(mFile, static_cast<const int*>(interleaved), frames);
      break;
    case Conversion::kLossless: wrote = sf_writef_int(mFile, static_cast<const int*>(interleaved), frames); break;
    case Conversion::kDouble:
    case Conversion::kEncoder: wrote = sf_writef_double(mFile, static_cast<const double*>(interleaved), frames); break;
  }
  if (wrote == frames && !(mRelay && mRelay->Failed()))
  {
    mOutput.StartWriteBack();
    return true;
  }
  const int systemError = mRelay && mRelay->Failed() ? mRelay->Error() : errno;
  mWriteError = "cannot write " + QuotedPath(mPath) + ": " +
                (systemError != 0 ? std::strerror(systemError) : sf_strerror(mFile));
  return false;
}

void AudioWriter::Pack(const double* const* channels, int64_t frames, InterleavedSamples& samples) const
{
  const size_t nCh = static_cast<size_t>(mNumChannels);
  const size_t needed = static_cast<size_t>(samples.mFrames + frames) * nCh;
  const size_t at = static_cast<size_t>(samples.mFrames) * nCh;
  if (mConversion == Conversion::kFloat)
  {
    if (samples.mFloats.size() < needed)
      samples.mFloats.resize(needed);
    Interleave(channels, 0, frames, nCh, samples.mFloats.data() + at);
  }
  else
  {
    if (samples.mDoubles.size() < needed)
      samples.mDoubles.resize(needed);
    Interleave(channels, 0, frames, nCh, samples.mDoubles.data() + at);
  }
  samples.mFrames += frames;
}

bool AudioWriter::WritePacked(InterleavedSamples& samples)
{
  const size_t n = static_cast<size_t>(samples.mFrames) * static_cast<size_t>(mNumChannels);
  switch (mConversion)
  {
    case Conversion::kFloat: return WriteFrames(samples.mFloats.data(), samples.mFrames);
    case Conversion::kDouble: return WriteFrames(samples.mDoubles.data(), samples.mFrames);
    case Conversion::kInteger:
      if (mBits == 16)
      {
        // 16-bit words go as they are stored, without libsndfile converting them once more.
        if (samples.mShorts.size() < n)
          samples.mShorts.resize(n);
        ToStoredWords(samples.mDoubles.data(), n, mBits, samples.mShorts.data());
        return WriteFrames(samples.mShorts.data(), samples.mFrames);
      }
      if (samples.mInts.size() < n)
        samples.mInts.resize(n);
      ToStoredWords(samples.mDoubles.data(), n, mBits, samples.mInts.data());
      return WriteFrames(samples.mInts.data(), samples.mFrames);
    case Conversion::kLossless:
      if (samples.mInts.size() < n)
        samples.mInts.resize(n);
      ToStoredWords(samples.mDoubles.data(), n, mBits, samples.mInts.data());
      mDigest.Add(samples.mInts.data(), n);
      return WriteFrames(samples.mInts.data(), samples.mFrames);
    case Conversion::kEncoder:
    {
      if (!mClipEncoded)
        return WriteFrames(samples.mDoubles.data(), samples.mFrames);
      // The largest 16-bit sample: every encoder libsndfile has takes it without wrapping round.
      constexpr double kLargest = 32767.0 / 32768.0;
      if (mClipped.size() < n)
        mClipped.resize(n);
      for (size_t i = 0; i < n; ++i)
        mClipped[i] = std::clamp(samples.mDoubles[i], -kLargest, kLargest);
      return WriteFrames(mClipped.data(), samples.mFrames);
    }
  }
  return false;
}

void AudioWriter::Unpack(const InterleavedSamples& samples, int64_t at, int64_t frames, double* const* channels) const
{
  const size_t nCh = static_cast<size_t>(mNumChannels);
  const size_t from = static_cast<size_t>(at) * nCh;
  switch (mConversion)
  {
    case Conversion::kFloat: Deinterleave(samples.mFloats.data() + from, nCh, channels, 0, frames, 1.0); return;
    case Conversion::kDouble:
    case Conversion::kEncoder: Deinterleave(samples.mDoubles.data() + from, nCh, channels, 0, frames, 1.0); return;
    case Conversion::kInteger:
    case Conversion::kLossless:
      // As a reader reads the stored integers back.
      if (mConversion == Conversion::kInteger && mBits == 16)
        Deinterleave(samples.mShorts.data() + from, nCh, channels, 0, frames, kShortScale);
      else
        Deinterleave(samples.mInts.data() + from, nCh, channels, 0, frames, 1.0 / 2147483648.0);
      return;
  }
}

int64_t AudioWriter::PieceFrames()
{
  return kWritePieceFrames;
}

bool AudioWriter::Finish(std::string& error)
{
  if (mFinished)
    return true;
  if (!mFile)
  {
    error = "cannot write " + QuotedPath(mPath) + ": not open";
    return false;
  }
  const bool wrote = WritePacked(mPending);
  mPending.mFrames = 0;
  if (!wrote)
  {
    error = mWriteError;
    Discard();
    return false;
  }
  const int closeError = sf_close(mFile);
  mFile = nullptr;
  std::string relayError;
  if (closeError != 0 || (mRelay && !mRelay->Finish(relayError)))
  {
    error = "cannot write " + QuotedPath(mPath) + ": " + (closeError != 0 ? sf_error_number(closeError) : relayError);
    Discard();
    return false;
  }
  mFinished = true;
  return true;
}

bool AudioWriter::Complete(std::string& error)
{
  if (!Finish(error))
    return false;
  std::string reason;
  return mOutput.Complete(reason) || WriteError(reason, error);
}

bool AudioWriter::Commit(std::string& error)
{
  if (!Complete(error))
    return false;
  std::string reason;
  return mOutput.Commit(reason) || WriteError(reason, error);
}

bool ReadAudioFile(const std::string& path, Channels& out, int& sampleRate, std::string& error)
{
  AudioReader reader;
  if (!reader.Open(path, error))
    return false;
  const int channels = reader.NumChannels();
  sampleRate = reader.SampleRate();
  if (channels < 1)
  {
    error = QuotedPath(path) + " has no channels";
    return false;
  }
  out.assign(static_cast<size_t>(channels), {});
  // Each step grows the channels by a fixed number of samples whatever channel count the header
  // claims, so a lying header cannot make one step allocate much.
  const int64_t blockFrames = std::max<int64_t>(1, kWholeFileBlockSamples / channels);
  std::vector<double*> pointers(static_cast<size_t>(channels));
  for (int64_t total = 0;;)
  {
    for (size_t c = 0; c < out.size(); ++c)
    {
      out[c].resize(static_cast<size_t>(total + blockFrames));
      pointers[c] = out[c].data() + total;
    }
    const int64_t got = reader.Read(pointers.data(), blockFrames);
    total += got;
    if (got < blockFrames)
    {
      for (auto& channel : out)
        channel.resize(static_cast<size_t>(total));
      break;
    }
  }
  error = reader.ReadFault();
  return error.empty();
}

bool WriteAudioFile(const std::string& path, const Channels& channels, int sampleRate, int format, std::string& error)
{
  const int numChannels = static_cast<int>(channels.size());
  if (numChannels == 0)
  {
    error = "no channels to write";
    return false;
  }
  AudioWriter writer;
  if (!writer.Open(path, format, sampleRate, numChannels, error))
    return false;
  std::vector<const double*> pointers;
  for (const auto& channel : channels)
    pointers.push_back(channel.data());
  if (!writer.Write(pointers.data(), static_cast<int64_t>(channels[0].size())))
  {
    error = writer.WriteError();
    return false;
  }
  return writer.Commit(error);
}

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
  if (IsDirectory(path))
  {
    error = "cannot read " + QuotedPath(path) + ": it is a directory";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
  {
    error = "cannot open " + QuotedPath(path) + ": " + std::strerror(errno);
    return false;
  }
  const auto tooLarge = [&](const std::string& size) {
    error = "cannot read " + QuotedPath(path) + ": " + size + " bytes is far too large for a state or preset file";
    ::close(fd);
    return false;
  };
  // A regular file tells its size at once; a pipe or device is read to its end, and refused
  // as soon as it passes the bound.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxBinaryFileBytes)
    return tooLarge(std::to_string(st.st_size));
  out.clear();
  uint8_t block[kBinaryReadBlockBytes];
  for (;;)
  {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
    {
      error = "cannot read " + QuotedPath(path) + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0)
      break;
    if (out.size() + static_cast<size_t>(n) > kMaxBinaryFileBytes)
      return tooLarge("more than " + std::to_string(kMaxBinaryFileBytes));
    out.insert(out.end(), block, block + n);
  }
  ::close(fd);
  return true;
}

} // namespace vantrel::offline

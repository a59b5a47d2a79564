/*
 * Writes rendered audio through libsndfile into a destination an OutputFile opens, converting
 * planar double samples into what the chosen format stores. OpenDestination must come before
 * Start. Start picks a Conversion from StoredFormOf, and for the standard output it picks a route:
 * a direct descriptor, a PipeOutput for FLAC, or a PipeRelay. Write gathers frames into mPending
 * and writes each full piece, while Pack and WritePacked let a writing thread do the same with its
 * own chunks. Finish writes what is left and closes the SNDFILE, Complete then calls the
 * OutputFile's Complete, and Commit calls its Commit. A failure on the way goes through Discard,
 * which drops the SNDFILE, both pipes and the output.
 */
#include "host/offline/AudioWriter.h"

#include "host/offline/OutputFormat.h"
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
// Write and Finish hand mPending to libsndfile once it holds this many frames; PieceFrames reports
// the same number.
constexpr int64_t kWritePieceFrames = 65536;  // frames per libsndfile write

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
  // 2^(bits-1): for 16 bits 32768, so a sample of 0.5 becomes 16384.
  const double scale = static_cast<double>(int64_t{1} << (bits - 1));
  // Narrower words move to the top of the 32-bit int, so 24-bit words shift by 8; shorts are
  // stored as they are.
  const int shift = sizeof(Word) == 2 ? 0 : 32 - bits;
  for (size_t i = 0; i < count; ++i)
  {
    // Only a NaN is unequal to itself, so it alone becomes 0 here.
    double t = samples[i] == samples[i] ? samples[i] * scale : 0.0;
    t = t < -scale ? -scale : t;
    // The two clamps keep t in [-scale, scale - 1]: for 16 bits -32768 to 32767, so +1.0 stores
    // 32767.
    t = t > scale - 1.0 ? scale - 1.0 : t;
    // Example of the rounding: 2.5 gives 2, 3.5 gives 4, -0.4 gives 0.
    const auto v = static_cast<int64_t>((t + kRound) - kRound);
    // The shift is done on the unsigned bits, so negative words shift too: -1 at 24 bits becomes
    // 0xFFFFFF00.
    words[i] = static_cast<Word>(static_cast<uint32_t>(v) << shift);
  }
}
} // namespace

// Hashes each word's bits in the order given, which for WritePacked is interleaved file order.
void SampleDigest::Add(const int* words, size_t count)
{
  for (size_t i = 0; i < count; ++i)
    AddWord(static_cast<uint32_t>(words[i]));
}

// Walks frame by frame, channel by channel, to match the interleaved order of the written words.
void SampleDigest::Add(const double* const* channels, int numChannels, int64_t frames)
{
  constexpr double kWordScale = 2147483648.0;  // full scale 1 to a left-justified 32-bit word
  // Each sample times 2^31, truncated toward zero, gives back the word: -0.5 gives 0xC0000000.
  for (int64_t j = 0; j < frames; ++j)
    for (int c = 0; c < numChannels; ++c)
      AddWord(static_cast<uint32_t>(static_cast<int64_t>(channels[c][j] * kWordScale)));
}

AudioWriter::~AudioWriter()
{
  // An unfinished writer closes its SNDFILE and discards its OutputFile here.
  Discard();
}

void AudioWriter::Discard()
{
  // The SNDFILE is closed before mPipe and mRelay go, since it writes through them; the null check
  // makes a repeated Discard close nothing twice.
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
  // The descriptor the OutputFile opened for the standard output; each sink kind below hands it to
  // libsndfile differently.
  const int fd = mOutput.Descriptor();
  switch (mOutput.Sink().mKind)
  {
    case OutputSink::kFile:
      // A regular file is cleared before libsndfile writes into it; a failure leaves its reason in
      // reason.
      if (!mOutput.ClearStandardOutput(reason))
        return false;
      mFile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
      break;
    // The discard sink takes the descriptor as it is, whatever the type.
    case OutputSink::kDiscard: mFile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE); break;
    case OutputSink::kPipe:
    case OutputSink::kStream:
      // FLAC into a stream that cannot seek back ends with its last frame, its length left
      // unknown in its header.
      if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
      {
        mPipe = std::make_unique<PipeOutput>(fd);
        // PipeOutput opens the SNDFILE itself, on the same info.
        mFile = mPipe->Open(info);
      }
      // libsndfile writes front to back into what it finds to be a pipe; anything else (a file
      // opened for appending, a terminal) gets a pipe of its own in between.
      else if (mOutput.Sink().mKind == OutputSink::kPipe)
        mFile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
      else
      {
        // The relay's own pipe stands between libsndfile and the terminal or appended file;
        // libsndfile gets its write end.
        mRelay = std::make_unique<PipeRelay>(fd);
        if (!mRelay->Start(reason))
          return false;
        mFile = sf_open_fd(mRelay->WriteEnd(), SFM_WRITE, &info, SF_FALSE);
      }
      break;
  }
  // With no SNDFILE yet, sf_strerror(nullptr) gives the reason the last open failed.
  if (!mFile)
    reason = sf_strerror(nullptr);
  return mFile != nullptr;
}

bool AudioWriter::WriteError(const std::string& reason, std::string& error)
{
  // Builds the message naming the path, then drops everything, so a writer that failed is left
  // closed; false lets callers return it directly.
  error = "cannot write " + QuotedPath(mPath) + ": " + reason;
  Discard();
  return false;
}

bool AudioWriter::OpenDestination(const std::string& path, std::string& error)
{
  // What LockSndfileOpens returns is held for the whole call.
  const auto opens = LockSndfileOpens();
  // A writer used for a second path first drops whatever the first left open.
  Discard();
  mPath = path;
  std::string reason;
  if (!mOutput.Open(path, reason))
    return WriteError(reason, error);
  return true;
}

bool AudioWriter::Start(int format, int sampleRate, int numChannels, std::string& error)
{
  // Start needs an opened destination and no file already started.
  if (mFile || (mOutput.Descriptor() < 0))
    return WriteError("not open", error);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = numChannels;
  info.format = format;
  // The format, rate and channel combination is checked before any file is created.
  if (!sf_format_check(&info))
    return WriteError("libsndfile cannot write this format", error);
  std::string reason;
  // The descriptor stays the OutputFile's: libsndfile does not close it.
  if (mOutput.IsStandardOutput() ? !OpenStandardOutput(format, info, reason)
                                 : !(mFile = sf_open_fd(mOutput.Descriptor(), SFM_WRITE, &info, SF_FALSE)))
    return WriteError(mOutput.IsStandardOutput() ? reason : sf_strerror(nullptr), error);
  // Integer formats: samples beyond full scale are clipped instead of wrapping round.
  sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Per-file state is reset, so a second Start carries over no pending frames and no digest.
  mNumChannels = numChannels;
  mFinished = false;
  mPending.mFrames = 0;
  mDigest = SampleDigest{};
  const StoredForm form = StoredFormOf(format);
  mBits = form.mBits;
  // Each stored form maps to one route; lossy storage goes through libsndfile's encoder.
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
  // Start runs only when the destination opened; either step fills error.
  return OpenDestination(path, error) && Start(format, sampleRate, numChannels, error);
}

bool AudioWriter::Write(const double* const* channels, int64_t frames)
{
  if (!mFile)
    return false;
  // A copy of the channel pointers, advanced piece by piece without touching the caller's array.
  std::vector<const double*> at(channels, channels + mNumChannels);
  for (int64_t done = 0; done < frames;)
  {
    // n is bounded by what is left and by the room in the piece: with 65000 pending and 1000
    // given, 536 fill the piece, it is written, and 464 start the next.
    const int64_t n = std::min(frames - done, kWritePieceFrames - mPending.mFrames);
    Pack(at.data(), n, mPending);
    for (const double*& p : at)
      p += n;
    done += n;
    if (mPending.mFrames == kWritePieceFrames)
    {
      const bool wrote = WritePacked(mPending);
      // The piece is emptied even when the write failed, before false is returned.
      mPending.mFrames = 0;
      if (!wrote)
        return false;
    }
  }
  return true;
}

// interleaved must hold the element type mConversion (and, for integers, mBits) selects, as
// WritePacked passes it.
bool AudioWriter::WriteFrames(const void* interleaved, int64_t frames)
{
  if (!mFile)
    return false;
  // Zero frames, as a Finish with nothing pending gives, counts as written.
  if (frames <= 0)
    return true;
  // errno is cleared so a nonzero value afterwards belongs to this write.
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
  // A relay failure counts even when libsndfile took every frame, since the relay may have failed
  // after taking them.
  if (wrote == frames && !(mRelay && mRelay->Failed()))
  {
    mOutput.StartWriteBack();
    return true;
  }
  // The relay's error comes first, then errno; when both are zero, libsndfile's own message for
  // mFile.
  const int systemError = mRelay && mRelay->Failed() ? mRelay->Error() : errno;
  // The message is kept for WriteError() and Finish; the file stays open here.
  mWriteError = "cannot write " + QuotedPath(mPath) + ": " +
                (systemError != 0 ? std::strerror(systemError) : sf_strerror(mFile));
  return false;
}

void AudioWriter::Pack(const double* const* channels, int64_t frames, InterleavedSamples& samples) const
{
  const size_t nCh = static_cast<size_t>(mNumChannels);
  // Example: 2 channels, 100 frames held, 50 new: room for 300 values, filled from 200.
  const size_t needed = static_cast<size_t>(samples.mFrames + frames) * nCh;
  const size_t at = static_cast<size_t>(samples.mFrames) * nCh;
  // Float files are rounded to float at once; every other route keeps doubles until WritePacked
  // converts them. The vectors only grow, so a reused chunk keeps its memory.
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
  // Values to convert: frames times channels. samples.mFrames is left as it is; Write and Finish
  // reset it.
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
        // ToStoredWords reads the doubles Pack wrote.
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
      // The digest takes the words in the interleaved order they are written, before they go out.
      mDigest.Add(samples.mInts.data(), n);
      return WriteFrames(samples.mInts.data(), samples.mFrames);
    case Conversion::kEncoder:
    {
      // Encoders of floats take the doubles unclipped.
      if (!mClipEncoded)
        return WriteFrames(samples.mDoubles.data(), samples.mFrames);
      // The largest 16-bit sample: every encoder libsndfile has takes it without wrapping round.
      constexpr double kLargest = 32767.0 / 32768.0;
      if (mClipped.size() < n)
        mClipped.resize(n);
      // The clipped copy goes to mClipped, so samples.mDoubles keeps the values Unpack gives for
      // encoders.
      for (size_t i = 0; i < n; ++i)
        mClipped[i] = std::clamp(samples.mDoubles[i], -kLargest, kLargest);
      return WriteFrames(mClipped.data(), samples.mFrames);
    }
  }
  // Reached only by a value outside the enum's cases.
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
  // A second Finish after a successful one returns true and touches nothing.
  if (mFinished)
    return true;
  if (!mFile)
  {
    error = "cannot write " + QuotedPath(mPath) + ": not open";
    return false;
  }
  // Whatever is still pending goes out first.
  const bool wrote = WritePacked(mPending);
  mPending.mFrames = 0;
  if (!wrote)
  {
    error = mWriteError;
    Discard();
    return false;
  }
  // libsndfile finishes the file on close.
  const int closeError = sf_close(mFile);
  mFile = nullptr;
  std::string relayError;
  // The relay is finished only after the close, since the close's last writes pass through it.
  if (closeError != 0 || (mRelay && !mRelay->Finish(relayError)))
  {
    // sf_error_number turns the close's code into text.
    error = "cannot write " + QuotedPath(mPath) + ": " + (closeError != 0 ? sf_error_number(closeError) : relayError);
    Discard();
    return false;
  }
  mFinished = true;
  return true;
}

bool AudioWriter::Complete(std::string& error)
{
  // Finish returns at once when it already ran, so this call then reaches only the OutputFile
  // step.
  if (!Finish(error))
    return false;
  std::string reason;
  // WriteError runs only when the OutputFile's Complete fails; it discards and gives false.
  return mOutput.Complete(reason) || WriteError(reason, error);
}

bool AudioWriter::Commit(std::string& error)
{
  // Completes the file first, so Commit alone runs Finish and Complete as well.
  if (!Complete(error))
    return false;
  std::string reason;
  // WriteError runs only when the rename fails.
  return mOutput.Commit(reason) || WriteError(reason, error);
}
} // namespace vantrel::offline

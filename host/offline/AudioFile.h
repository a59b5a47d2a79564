#pragma once
// Audio files through libsndfile: streaming reads of interleaved doubles and writes that only
// appear under their final name once complete (through an OutputFile).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>
#include <sys/types.h>

#include "host/offline/OutputFile.h"
#include "host/offline/PipeInput.h"
#include "host/offline/PipeOutput.h"
#include "host/offline/Programme.h"

namespace vantrel::offline
{
// The name of the standard input (and output) on the command line.
inline constexpr const char* kStandardStream = "-";

// Interleaved samples in the type libsndfile reads or writes them in: the form in which audio
// passes between the offline host's render loop and its reading and writing threads, half the
// size of the de-interleaved doubles for float files. Only the vector of the file's type is used.
struct InterleavedSamples
{
  std::vector<double> mDoubles;
  std::vector<float> mFloats;
  std::vector<short> mShorts;
  std::vector<int> mInts;
  int64_t mFrames = 0;  // frames held
};

// Reads an audio file in blocks. Not copyable; closes the file when destroyed.
class AudioReader
{
public:
  AudioReader() = default;
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  // Opens path ("-": the standard input); false with a message in error when it is missing,
  // unreadable or not audio. Pipes, FIFOs and other streams give the same samples as the file
  // they carry, or are refused here when their container cannot be read that way.
  bool Open(const std::string& path, std::string& error);
  // Opens a file this host has just written with the given format, rate and channel count (a
  // headerless RAW file is read as that); false with a message in error.
  bool OpenWritten(const std::string& path, int format, int sampleRate, int numChannels, std::string& error);
  // Reads up to frames frames into one buffer per channel (each sized by the caller), converting
  // and de-interleaving in one pass; returns the number read, 0 at the end or on a read error.
  // The samples are those sf_readf_double gives.
  int64_t Read(double* const* channels, int64_t frames);
  // Read in two steps, for a reading thread: Fetch reads up to frames frames into samples as
  // libsndfile gives them (same reads, same end), Unpack converts and de-interleaves frames
  // [at, at + frames) of them into one buffer per channel. Unpack touches nothing Fetch changes.
  int64_t Fetch(InterleavedSamples& samples, int64_t frames);
  void Unpack(const InterleavedSamples& samples, int64_t at, int64_t frames, double* const* channels) const;
  // Back to the first frame; false for a pipe or stream. A file whose codec libsndfile cannot
  // seek in (GSM 6.10, G721/G723 and NMS ADPCM, ...) is opened again.
  bool Rewind();
  // Once the reads have come to their end (a short read): empty when the input was read whole,
  // else where it stopped and why. A read stops early where the decoder reports an error before
  // the input's end, or before the length a FLAC or Ogg input announces, or an MPEG stream states
  // in the Xing or Info header of its first frame (these give it exactly; in other containers it
  // is often a placeholder, and libsndfile reads a file to the end of its data), or where an Ogg
  // stream ends without the page that closes it (cut short).
  std::string ReadFault() const;

  int SampleRate() const { return mInfo.samplerate; }
  int NumChannels() const { return mInfo.channels; }
  // The frames the header gives: libmpg123's guess for an MPEG file that states no length,
  // SF_COUNT_MAX when not known (a stream).
  int64_t NumFrames() const { return mInfo.frames; }
  int Format() const { return mInfo.format; }
  // False for pipes and streams, which can be read once only.
  bool Seekable() const { return mFile && (mAgain >= 0 || (mInfo.seekable != 0 && !mPipe)); }

private:
  // How samples are fetched from libsndfile: float and 16-bit files in their own type (one
  // system read per call, without libsndfile's small conversion buffer), others as doubles.
  enum class SampleType
  {
    kDouble,
    kFloat,
    kShort,
  };
  void ChooseFetch();
  void Close();
  // Set-up after libsndfile opened a pipe or stream through mPipe.
  void OpenedStream();
  // Set-up after libsndfile opened a regular file, a path or the standard input from `start` on;
  // fd is a descriptor of it of our own (or -1). Keeps fd when the file must be opened again to be
  // read again; reopens an MPEG file that states no length as a stream. False with a message.
  bool OpenedFile(int fd, off_t start, const std::string& name, std::string& error);
  // Opens mAgain from mStart as a stream through mPipe.
  bool OpenStream(std::string& error);
  // Opens the file again from its start as it was opened first; false (and closed) when that
  // fails or the file changed.
  bool OpenAgain();
  template <typename Sample>
  int64_t ReadAs(std::vector<Sample>& scratch, double* const* channels, int64_t frames, double scale);
  template <typename Sample>
  int64_t FetchAs(std::vector<Sample>& samples, int64_t frames);

  SNDFILE* mFile = nullptr;
  SF_INFO mInfo{};
  int64_t mFramesRead = 0;  // since the open or the last rewind
  std::unique_ptr<PipeInput> mPipe;  // what feeds libsndfile from a stream
  int mAgain = -1;           // a regular file's descriptor to open it again, when it must be
  off_t mStart = 0;          // where the audio starts on mAgain
  bool mAsStream = false;    // a regular file read through mPipe
  bool mExactLength = false;  // the length in mInfo is exactly the input's (ContainerFacts.h)
  bool mOggCut = false;      // an Ogg file whose last page does not close its stream
  std::string mName;         // how messages name the input
  SampleType mFetch = SampleType::kDouble;
  std::vector<double> mDoubles;
  std::vector<float> mFloats;
  std::vector<short> mShorts;
};

// A fingerprint of integer sample words in file order (frame by frame, channel by channel): two
// runs of words give the same digest when they hold the same words, to tell whether a file
// decodes to exactly what was written into it. A digest of what was read back can be limited to
// the number of words written: containers that store whole blocks (24-bit PAF) pad the last one
// with silence, which is then left out, and any other sample beyond the limit makes it differ.
class SampleDigest
{
public:
  // Words as the writer hands them to libsndfile (left-justified in 32 bits).
  void Add(const int* words, size_t count);
  // Samples as a reader gives them: each such a word / 2^31.
  void Add(const double* const* channels, int numChannels, int64_t frames);
  // Takes in only as many words as `written` holds, and silence after them.
  void LimitTo(const SampleDigest& written) { mLimit = written.mWords; }
  bool operator==(const SampleDigest& o) const
  {
    return mHash == o.mHash && mWords == o.mWords && !mBeyondLimit && !o.mBeyondLimit;
  }

private:
  void AddWord(uint32_t word)
  {
    if (mWords >= mLimit)
    {
      mBeyondLimit = mBeyondLimit || word != 0;
      return;
    }
    mHash = (mHash ^ word) * 0x100000001b3ull;  // FNV-1a, a word at a time
    ++mWords;
  }
  uint64_t mHash = 0xcbf29ce484222325ull;
  int64_t mWords = 0;
  int64_t mLimit = INT64_MAX;
  bool mBeyondLimit = false;  // a word other than silence came after the limit
};

// Writes an audio file through a temporary file beside it, renamed onto the final path by
// Commit ("-" writes to the standard output). A writer destroyed before Commit removes its
// temporary file, so the final path is never left half-written.
//
// What each format stores is StoredFormOf's (OutputFormat.h). Float files store the samples
// rounded to float. Integer words (PCM, and the words given to lossless coders such as ALAC,
// FLAC at 8 bits and DWVW) are rounded to nearest here, clipped at full scale, and passed to
// libsndfile as 32-bit integers it stores as they are; Unpack then gives the samples a reader of
// the finished file reads. Lossless coders' files are read back all the same, and must decode
// to the words written (WrittenWords()). Lossy encodings (A-law, mu-law, ADPCM, GSM, Vorbis,
// Opus, MPEG, ...) change the samples in ways only their decoders know: Unpack gives them as they
// went in, and the file must be read back to know what it holds (StoresAsGiven() is false).
// Samples beyond full scale are clipped in every encoding of integers (libsndfile's own clipping
// covers PCM only; its other encoders would wrap them round).
//
// Into a standard output that is not a regular file opened at its start (a pipe, a terminal, a
// file opened for appending), the file is written front to back as into a pipe; a regular file
// opened at its start is cut to nothing first, and the null device takes any type.
class AudioWriter
{
public:
  AudioWriter() = default;
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Opens where path's data goes (a temporary file beside it, or the standard output, found out
  // once here: see Sink); false with a message naming path when the target cannot be replaced.
  bool OpenDestination(const std::string& path, std::string& error);
  // Where the data goes, once OpenDestination succeeded: what the format must suit.
  const OutputSink& Sink() const { return mOutput.Sink(); }
  // Starts the file in the opened destination with the given libsndfile format, rate and
  // channel count; false with a message naming the path.
  bool Start(int format, int sampleRate, int numChannels, std::string& error);
  // OpenDestination and Start in one.
  bool Open(const std::string& path, int format, int sampleRate, int numChannels, std::string& error);
  // Appends frames frames from one buffer per channel, gathered and written out in large pieces
  // as WritePacked writes them; false on a write error.
  bool Write(const double* const* channels, int64_t frames);
  // Write in two steps, for a writing thread: Pack appends frames frames from one buffer per
  // channel to samples, interleaved (for float files converted to float, as libsndfile would);
  // WritePacked converts them to what the file stores (integer words: into samples.mShorts or
  // mInts) and writes them all out (false on a write error). Pack touches nothing WritePacked
  // changes.
  void Pack(const double* const* channels, int64_t frames, InterleavedSamples& samples) const;
  bool WritePacked(InterleavedSamples& samples);
  // De-interleaves frames [at, at + frames) of samples WritePacked wrote into one buffer per
  // channel: the samples as the file stores them (for lossy encodings, as they were handed over).
  void Unpack(const InterleavedSamples& samples, int64_t at, int64_t frames, double* const* channels) const;
  // True when what Unpack gives is what the finished file reads back as without reading it:
  // float, double and PCM files.
  bool StoresAsGiven() const { return mConversion != Conversion::kLossless && mConversion != Conversion::kEncoder; }
  // For a lossless coder, once the file is finished: the digest of the words written, which the
  // file must decode to; null for every other encoding.
  const SampleDigest* WrittenWords() const { return mConversion == Conversion::kLossless ? &mDigest : nullptr; }
  // How many frames Write gathers before it writes them out.
  static int64_t PieceFrames();
  // After a failed Write, Finish or Commit: the message naming the file and the system's reason.
  const std::string& WriteError() const { return mWriteError; }
  // Writes what is buffered and closes the file: the temporary file then holds the whole
  // output (see TemporaryPath), still under its temporary name. False with a message on an error.
  bool Finish(std::string& error);
  // A name that reads the finished file back before it is renamed; empty for the standard
  // output and the null device.
  const std::string& TemporaryPath() const { return mOutput.TemporaryPath(); }
  // Finishes the file when Finish was not called and flushes it to the disk: all that is left for
  // Commit is to move it into place. False with a message; the file is then abandoned.
  bool Complete(std::string& error);
  // Completes the file when Complete was not called and renames it onto the final path.
  bool Commit(std::string& error);

private:
  // How samples reach libsndfile.
  enum class Conversion
  {
    kFloat,     // rounded to float, sf_writef_float
    kDouble,    // sf_writef_double (double files)
    kInteger,   // converted here to the stored words, sf_writef_short (16 bits) or sf_writef_int
    kLossless,  // converted here to the coded words, sf_writef_int, and their digest kept
    kEncoder,   // sf_writef_double into libsndfile's lossy encoder, clipped first where it codes integers
  };
  void Discard();
  bool OpenStandardOutput(int format, SF_INFO& info, std::string& reason);
  bool WriteError(const std::string& reason, std::string& error);
  bool WriteFrames(const void* interleaved, int64_t frames);

  SNDFILE* mFile = nullptr;
  int mNumChannels = 0;
  Conversion mConversion = Conversion::kDouble;
  int mBits = 32;                 // kInteger, kLossless: bits per stored word
  bool mClipEncoded = true;       // kEncoder: an encoder of integers, clipped at full scale first
  InterleavedSamples mPending;    // Write's frames waiting to be written
  std::vector<double> mClipped;   // WritePacked's clipped copy for an encoder
  SampleDigest mDigest;           // kLossless: the words written (the writing thread's until Finish)
  bool mFinished = false;
  std::string mPath;
  OutputFile mOutput;
  std::unique_ptr<PipeOutput> mPipe;  // what libsndfile writes FLAC through into a pipe
  std::unique_ptr<PipeRelay> mRelay;  // the pipe libsndfile writes into for a standard output that is no pipe
  std::string mWriteError;
};

// Whole files, for tests, the programme generator and the reference meter.
bool ReadAudioFile(const std::string& path, Channels& out, int& sampleRate, std::string& error);
bool WriteAudioFile(const std::string& path, const Channels& channels, int sampleRate, int format,
                    std::string& error);
// A 32-bit float WAV file.
inline constexpr int kFloatWavFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Whole bytes of a small file (state chunks, preset files), read to its end, so a pipe or
// device works as well as a regular file; false with a message when unreadable or too large.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
} // namespace vantrel::offline

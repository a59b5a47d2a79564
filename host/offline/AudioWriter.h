#pragma once
// Writing audio files through libsndfile, under their final name only once complete.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

#include "host/offline/Interleaved.h"
#include "host/offline/OutputFile.h"
#include "host/offline/PipeOutput.h"

namespace vantrel::offline
{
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
} // namespace vantrel::offline

#pragma once
// Reading audio files and streams through libsndfile, a block at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>
#include <sys/types.h>

#include "host/offline/Interleaved.h"
#include "host/offline/PipeInput.h"

namespace vantrel::offline
{
// The name of the standard input (and output) on the command line.
inline constexpr const char* kStandardStream = "-";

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
} // namespace vantrel::offline

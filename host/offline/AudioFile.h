#pragma once
// Audio files through libsndfile: streaming reads of interleaved doubles and writes that only
// appear under their final name once complete (a temporary file renamed at the end).
#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

#include "host/offline/Programme.h"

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
  // unreadable or not audio.
  bool Open(const std::string& path, std::string& error);
  // Reads up to frames frames of interleaved samples into out (sized by the caller); returns the
  // number read, 0 at the end or on a read error.
  int64_t Read(double* out, int64_t frames);
  // Back to the first frame; false when the file cannot seek.
  bool Rewind();

  int SampleRate() const { return mInfo.samplerate; }
  int NumChannels() const { return mInfo.channels; }
  int64_t NumFrames() const { return mInfo.frames; }
  int Format() const { return mInfo.format; }
  // False for pipes and streams, which can be read once only.
  bool Seekable() const { return mInfo.seekable != 0; }

private:
  SNDFILE* mFile = nullptr;
  SF_INFO mInfo{};
};

// Writes an audio file through a temporary file beside it, renamed onto the final path by
// Commit. A writer destroyed before Commit removes its temporary file, so the final path is
// never left half-written.
class AudioWriter
{
public:
  AudioWriter() = default;
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Opens a temporary file for path with the given libsndfile format, rate and channel count.
  bool Open(const std::string& path, int format, int sampleRate, int numChannels, std::string& error);
  // Writes frames interleaved frames; false on a write error.
  bool Write(const double* interleaved, int64_t frames);
  // After a failed Write: the message naming the file and the system's reason.
  const std::string& WriteError() const { return mWriteError; }
  // Closes the temporary file and renames it onto the final path.
  bool Commit(std::string& error);

private:
  void Discard();

  SNDFILE* mFile = nullptr;
  std::string mPath;
  std::string mTempPath;
  std::string mWriteError;
};

// Whole files, for tests, the programme generator and the reference meter.
bool ReadAudioFile(const std::string& path, Channels& out, int& sampleRate, std::string& error);
bool WriteAudioFile(const std::string& path, const Channels& channels, int sampleRate, int format,
                    std::string& error);
// A 32-bit float WAV file.
inline constexpr int kFloatWavFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Whole bytes of a small file (state chunks); false with a message when unreadable.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// Writes bytes through a temporary file and a rename.
bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size, std::string& error);
} // namespace vantrel::offline

#pragma once
// Audio files through libsndfile: streaming reads of interleaved doubles and writes that only
// appear under their final name once complete (through an OutputFile).
#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

#include "host/offline/OutputFile.h"
#include "host/offline/Programme.h"

namespace vantrel::offline
{
// Reads an audio file in blocks. Not copyable; closes the file when destroyed.
class AudioReader
{
public:
  AudioReader() = default;
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  // Opens path; false with a message in error when it is missing, unreadable or not audio.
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

private:
  SNDFILE* mFile = nullptr;
  SF_INFO mInfo{};
};

// Writes an audio file through a temporary file beside it, renamed onto the final path by
// Commit ("-" writes to the standard output). A writer destroyed before Commit removes its
// temporary file, so the final path is never left half-written.
class AudioWriter
{
public:
  AudioWriter() = default;
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Opens a temporary file for path with the given libsndfile format, rate and channel count;
  // false with a message naming path when the target cannot be replaced.
  bool Open(const std::string& path, int format, int sampleRate, int numChannels, std::string& error);
  // Writes frames interleaved frames; false on a write error.
  bool Write(const double* interleaved, int64_t frames);
  // Closes the temporary file and renames it onto the final path.
  bool Commit(std::string& error);

private:
  void Discard();

  SNDFILE* mFile = nullptr;
  std::string mPath;
  OutputFile mOutput;
};

// Whole files, for tests, the programme generator and the reference meter.
bool ReadAudioFile(const std::string& path, Channels& out, int& sampleRate, std::string& error);
bool WriteAudioFile(const std::string& path, const Channels& channels, int sampleRate, int format,
                    std::string& error);
// A 32-bit float WAV file.
inline constexpr int kFloatWavFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Whole bytes of a small file (state chunks); false with a message when unreadable.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// Writes bytes through an OutputFile; false with a message naming path.
bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size, std::string& error);
} // namespace vantrel::offline

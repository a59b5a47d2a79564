#include "host/offline/AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::offline
{
namespace
{
constexpr int64_t kWholeFileBlockFrames = 65536;
constexpr int64_t kWholeFileBlockSamples = 2 * kWholeFileBlockFrames;
constexpr size_t kMaxBinaryFileBytes = 16u << 20;  // state chunks are a few kilobytes

std::string Quoted(const std::string& path)
{
  return "'" + path + "'";
}

bool IsDirectory(const std::string& path)
{
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

AudioReader::~AudioReader()
{
  if (mFile)
    sf_close(mFile);
}

bool AudioReader::Open(const std::string& path, std::string& error)
{
  if (mFile)
  {
    sf_close(mFile);
    mFile = nullptr;
  }
  if (access(path.c_str(), F_OK) != 0)
  {
    error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  if (IsDirectory(path))
  {
    error = "cannot open " + Quoted(path) + ": it is a directory";
    return false;
  }
  if (access(path.c_str(), R_OK) != 0)
  {
    error = "cannot read " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  mInfo = SF_INFO{};
  mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
  if (!mFile)
  {
    error = Quoted(path) + " is not an audio file libsndfile can read: " + sf_strerror(nullptr);
    return false;
  }
  return true;
}

int64_t AudioReader::Read(double* out, int64_t frames)
{
  if (!mFile || frames <= 0)
    return 0;
  const sf_count_t got = sf_readf_double(mFile, out, frames);
  return got > 0 ? got : 0;
}

bool AudioReader::Rewind()
{
  return mFile && sf_seek(mFile, 0, SEEK_SET) == 0;
}

AudioWriter::~AudioWriter()
{
  Discard();
}

void AudioWriter::Discard()
{
  if (mFile)
  {
    sf_close(mFile);
    mFile = nullptr;
  }
  mOutput.Discard();
}

bool AudioWriter::Open(const std::string& path, int format, int sampleRate, int numChannels, std::string& error)
{
  Discard();
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = numChannels;
  info.format = format;
  if (!sf_format_check(&info))
  {
    error = "cannot write " + Quoted(path) + ": libsndfile cannot write this format";
    return false;
  }
  mPath = path;
  std::string reason;
  if (!mOutput.Open(path, reason))
  {
    error = "cannot write " + Quoted(path) + ": " + reason;
    return false;
  }
  // The descriptor stays the OutputFile's: libsndfile does not close it.
  mFile = sf_open_fd(mOutput.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (!mFile)
  {
    error = "cannot write " + Quoted(path) + ": " + sf_strerror(nullptr);
    mOutput.Discard();
    return false;
  }
  // Integer formats: samples beyond full scale are clipped instead of wrapping round.
  sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

bool AudioWriter::Write(const double* interleaved, int64_t frames)
{
  return mFile && sf_writef_double(mFile, interleaved, frames) == frames;
}

bool AudioWriter::Commit(std::string& error)
{
  if (!mFile)
  {
    error = "cannot write " + Quoted(mPath) + ": not open";
    return false;
  }
  const int closeError = sf_close(mFile);
  mFile = nullptr;
  if (closeError != 0)
  {
    error = "cannot write " + Quoted(mPath) + ": " + sf_error_number(closeError);
    Discard();
    return false;
  }
  std::string reason;
  if (!mOutput.Commit(reason))
  {
    error = "cannot write " + Quoted(mPath) + ": " + reason;
    return false;
  }
  return true;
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
    error = Quoted(path) + " has no channels";
    return false;
  }
  out.assign(static_cast<size_t>(channels), {});
  // The block holds a fixed number of samples whatever channel count the header claims.
  const int64_t blockFrames = std::max<int64_t>(1, kWholeFileBlockSamples / channels);
  std::vector<double> block(static_cast<size_t>(blockFrames * channels));
  for (;;)
  {
    const int64_t got = reader.Read(block.data(), blockFrames);
    if (got <= 0)
      break;
    for (int64_t i = 0; i < got; ++i)
      for (int c = 0; c < channels; ++c)
        out[static_cast<size_t>(c)].push_back(block[static_cast<size_t>(i * channels + c)]);
  }
  return true;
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
  const size_t frames = channels[0].size();
  std::vector<double> block(static_cast<size_t>(kWholeFileBlockFrames * numChannels));
  for (size_t start = 0; start < frames; start += static_cast<size_t>(kWholeFileBlockFrames))
  {
    const size_t n = std::min(frames - start, static_cast<size_t>(kWholeFileBlockFrames));
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < numChannels; ++c)
        block[i * static_cast<size_t>(numChannels) + static_cast<size_t>(c)] = channels[static_cast<size_t>(c)][start + i];
    if (!writer.Write(block.data(), static_cast<int64_t>(n)))
    {
      error = "cannot write '" + path + "': write failed";
      return false;
    }
  }
  return writer.Commit(error);
}

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
  if (IsDirectory(path))
  {
    error = "cannot read " + Quoted(path) + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > kMaxBinaryFileBytes)
  {
    error = "cannot read " + Quoted(path) + ": not a state file (too large)";
    return false;
  }
  in.seekg(0, std::ios::beg);
  out.assign(static_cast<size_t>(size), 0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size))
  {
    error = "cannot read " + Quoted(path);
    return false;
  }
  return true;
}

bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size, std::string& error)
{
  std::string reason;
  if (!WriteWholeFile(path, data, size, reason))
  {
    error = "cannot write " + Quoted(path) + ": " + reason;
    return false;
  }
  return true;
}
} // namespace vantrel::offline

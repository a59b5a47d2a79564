#include "host/offline/AudioFile.h"

#include "host/offline/ShownText.h"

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
constexpr size_t kMaxBinaryFileBytes = 16u << 20;  // state chunks are a few kilobytes

// A temporary name beside path, unique to this process.
std::string TempPathFor(const std::string& path)
{
  return path + ".part-" + std::to_string(static_cast<long>(getpid()));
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
  mInfo = SF_INFO{};
  if (path == kStandardStream)
  {
    mFile = sf_open_fd(STDIN_FILENO, SFM_READ, &mInfo, SF_FALSE);
    if (!mFile)
    {
      error = "the standard input is not an audio file libsndfile can read: " + std::string(sf_strerror(nullptr));
      return false;
    }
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
  mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
  if (!mFile)
  {
    error = QuotedPath(path) + " is not an audio file libsndfile can read: " + sf_strerror(nullptr);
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
  if (!mTempPath.empty())
  {
    std::remove(mTempPath.c_str());
    mTempPath.clear();
  }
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
    error = "cannot write " + QuotedPath(path) + ": libsndfile cannot write this format";
    return false;
  }
  if (IsDirectory(path))
  {
    error = "cannot write " + QuotedPath(path) + ": it is a directory";
    return false;
  }
  mPath = path;
  mTempPath = TempPathFor(path);
  mFile = sf_open(mTempPath.c_str(), SFM_WRITE, &info);
  if (!mFile)
  {
    error = "cannot write " + QuotedPath(path) + ": " + sf_strerror(nullptr);
    mTempPath.clear();
    return false;
  }
  // Integer formats: samples beyond full scale are clipped instead of wrapping round.
  sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

bool AudioWriter::Write(const double* interleaved, int64_t frames)
{
  if (!mFile)
    return false;
  errno = 0;
  if (sf_writef_double(mFile, interleaved, frames) == frames)
    return true;
  const int systemError = errno;
  mWriteError = "cannot write " + QuotedPath(mPath) + ": " +
                (systemError != 0 ? std::strerror(systemError) : sf_strerror(mFile));
  return false;
}

bool AudioWriter::Commit(std::string& error)
{
  if (!mFile)
  {
    error = "cannot write " + QuotedPath(mPath) + ": not open";
    return false;
  }
  const int closeError = sf_close(mFile);
  mFile = nullptr;
  if (closeError != 0)
  {
    error = "cannot write " + QuotedPath(mPath) + ": " + sf_error_number(closeError);
    Discard();
    return false;
  }
  if (std::rename(mTempPath.c_str(), mPath.c_str()) != 0)
  {
    error = "cannot write " + QuotedPath(mPath) + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  mTempPath.clear();
  return true;
}

bool ReadAudioFile(const std::string& path, Channels& out, int& sampleRate, std::string& error)
{
  AudioReader reader;
  if (!reader.Open(path, error))
    return false;
  const int channels = reader.NumChannels();
  sampleRate = reader.SampleRate();
  out.assign(static_cast<size_t>(channels), {});
  std::vector<double> block(static_cast<size_t>(kWholeFileBlockFrames * channels));
  for (;;)
  {
    const int64_t got = reader.Read(block.data(), kWholeFileBlockFrames);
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
      error = writer.WriteError();
      return false;
    }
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
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    error = "cannot open " + QuotedPath(path) + ": " + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > kMaxBinaryFileBytes)
  {
    error = "cannot read " + QuotedPath(path) + ": " + std::to_string(size) +
            " bytes is far too large for a state or preset file";
    return false;
  }
  in.seekg(0, std::ios::beg);
  out.assign(static_cast<size_t>(size), 0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size))
  {
    error = "cannot read " + QuotedPath(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteBinaryFile(const std::string& path, const uint8_t* data, size_t size, std::string& error)
{
  const std::string temp = TempPathFor(path);
  {
    std::ofstream outFile(temp, std::ios::binary | std::ios::trunc);
    if (!outFile)
    {
      error = "cannot write " + QuotedPath(path) + ": " + std::strerror(errno);
      return false;
    }
    if (size > 0)
      outFile.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    outFile.flush();
    if (!outFile)
    {
      error = "cannot write " + QuotedPath(path) + ": " + std::strerror(errno);
      outFile.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0)
  {
    error = "cannot write " + QuotedPath(path) + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}
} // namespace vantrel::offline

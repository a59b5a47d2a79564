/*
 * ReadAudioFile drains an AudioReader into one vector per channel, growing them in fixed steps,
 * and trims the result at the first short read. WriteAudioFile hands all channels to an
 * AudioWriter in one write and then commits. ReadBinaryFile reads a small file with POSIX reads
 * and refuses anything past 16 MiB.
 */
#include "host/offline/AudioFile.h"

#include "host/offline/ShownText.h"
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::offline
{
namespace
{
constexpr int64_t kWholeFileBlockFrames = 65536;
// Each growth step adds 131072 samples in total: 65536 frames for stereo, and 21845 frames per
// channel for six channels.
constexpr int64_t kWholeFileBlockSamples = 2 * kWholeFileBlockFrames;
constexpr size_t kMaxBinaryFileBytes = 16u << 20;  // state chunks are a few kilobytes
constexpr size_t kBinaryReadBlockBytes = 65536;
} // namespace

bool ReadAudioFile(const std::string& path, Channels& out, int& sampleRate, std::string& error)
{
  AudioReader reader;
  if (!reader.Open(path, error))
    return false;
  const int channels = reader.NumChannels();
  sampleRate = reader.SampleRate();
  // A file with no channels is refused before blockFrames divides by the channel count.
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
      // Every channel grows by one step, and its pointer is aimed at the first unfilled frame.
      out[c].resize(static_cast<size_t>(total + blockFrames));
      pointers[c] = out[c].data() + total;
    }
    const int64_t got = reader.Read(pointers.data(), blockFrames);
    total += got;
    // A short read ends the loop. For example, with 100000 stereo frames the first step gets
    // 65536, the second gets 34464 of 65536, and each channel is trimmed to 100000.
    if (got < blockFrames)
    {
      for (auto& channel : out)
        channel.resize(static_cast<size_t>(total));
      break;
    }
  }
  // A short read can mean either a normal end or a fault; ReadFault tells them apart, and an empty
  // message means the whole input was read.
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
  // Every channel is taken to be as long as the first one.
  if (!writer.Write(pointers.data(), static_cast<int64_t>(channels[0].size())))
  {
    error = writer.WriteError();
    return false;
  }
  return writer.Commit(error);
}

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
  // Directories are refused up front, which gives a clearer message than open or read would.
  if (os::IsDirectory(path))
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
  // tooLarge closes the descriptor and returns false, so each caller can return its result
  // directly.
  const auto tooLarge = [&](const std::string& size) {
    error = "cannot read " + QuotedPath(path) + ": " + size + " bytes is far too large for a state or preset file";
    ::close(fd);
    return false;
  };
  // A regular file tells its size at once; a pipe or device is read to its end, and refused
  // as soon as it passes the bound.
  struct stat st{};
  // When fstat fails or the file is not regular, the size check is left to the read loop.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxBinaryFileBytes)
    return tooLarge(std::to_string(st.st_size));
  out.clear();
  uint8_t block[kBinaryReadBlockBytes];
  for (;;)
  {
    const ssize_t n = ::read(fd, block, sizeof block);
    // A read interrupted by a signal is retried, not reported.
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
    // The bound is checked before appending, so out never grows past 16 MiB; on refusal it keeps
    // what was read so far.
    if (out.size() + static_cast<size_t>(n) > kMaxBinaryFileBytes)
      return tooLarge("more than " + std::to_string(kMaxBinaryFileBytes));
    out.insert(out.end(), block, block + n);
  }
  ::close(fd);
  return true;
}
} // namespace vantrel::offline

#include "host/offline/OutputFormat.h"

#include <cctype>
#include <algorithm>
#include <utility>
#include <vector>

#include <unistd.h>

#include "host/offline/ShownText.h"

namespace vantrel::offline
{
namespace
{
constexpr int kCommonRate = 48000;  // a rate every container libsndfile writes holds

// "name.ext" -> "ext" in lower case; empty when the file name has no extension.
std::string ExtensionOf(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return {};
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

// libsndfile's containers: major format and usual extension.
std::vector<std::pair<int, std::string>> KnownContainers()
{
  std::vector<std::pair<int, std::string>> known;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i)
  {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
      known.emplace_back(info.format & SF_FORMAT_TYPEMASK, info.extension);
  }
  // Common spellings libsndfile lists under another extension.
  known.emplace_back(SF_FORMAT_AIFF, "aif");
  known.emplace_back(SF_FORMAT_OGG, "ogg");
  return known;
}

// The known names, each once: ".wav, .aiff, ..." or "wav, aiff, ..." for the majors `keep` picks.
template <typename Keep>
std::string ContainerList(const char* prefix, Keep keep)
{
  std::string list;
  for (const auto& [major, known] : KnownContainers())
    if (keep(major) && list.find(prefix + known + ",") == std::string::npos)
      list += prefix + known + ", ";
  if (!list.empty())
    list.resize(list.size() - 2);
  return list;
}

std::string FormatName(int format, int command)
{
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || !info.name)
    return "unknown";
  return info.name;
}

std::string ContainerName(int format)
{
  return FormatName(format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO);
}

// Whether the standard output can seek back (a file), which containers with a header written
// last need.
bool StandardOutputSeeks()
{
  return ::lseek(STDOUT_FILENO, 0, SEEK_CUR) >= 0;
}

// A place to write nothing to: libsndfile opened on it does all a real open does (encoders set
// up, headers written), so a format it cannot write fails here, before any rendering.
struct NullSink
{
  sf_count_t mPosition = 0;
  sf_count_t mLength = 0;

  static sf_count_t Length(void* self) { return static_cast<NullSink*>(self)->mLength; }
  static sf_count_t Tell(void* self) { return static_cast<NullSink*>(self)->mPosition; }
  static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self)
  {
    NullSink& s = *static_cast<NullSink*>(self);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.mPosition : s.mLength;
    if (base + offset < 0)
      return -1;
    s.mPosition = base + offset;
    return s.mPosition;
  }
  static sf_count_t Write(const void*, sf_count_t count, void* self)
  {
    NullSink& s = *static_cast<NullSink*>(self);
    s.mPosition += count;
    s.mLength = std::max(s.mLength, s.mPosition);
    return count;
  }
};

// Opens, writes a few frames of silence and closes; libsndfile's message when that fails.
std::optional<std::string> TrialWrite(int format, int sampleRate, int numChannels)
{
  SF_INFO info{};
  info.format = format;
  info.samplerate = sampleRate;
  info.channels = numChannels;
  NullSink sink;
  SF_VIRTUAL_IO io{&NullSink::Length, &NullSink::Seek, &NullSink::Read, &NullSink::Write, &NullSink::Tell};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (!file)
    return std::string(sf_strerror(nullptr));
  const std::vector<double> silence(static_cast<size_t>(64 * numChannels), 0.0);
  const bool wrote = sf_writef_double(file, silence.data(), 64) == 64;
  std::string error = wrote ? std::string() : sf_strerror(file);
  if (sf_close(file) != 0 && error.empty())
    error = "it could not finish the file";
  if (!error.empty())
    return error;
  return std::nullopt;
}

// Why libsndfile cannot write `format` at this rate and channel count to `path`, or nothing.
std::optional<std::string> WhyNotWritable(const std::string& path, int format, int sampleRate, int numChannels)
{
  const int major = format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_SD2)
    return "libsndfile writes SD2 only by file name, with the resource fork in a second file beside it, and "
           "this host writes each output through a temporary file; choose another type (.aiff or .wav)";
  if (path == kStandardOutputName && !StandardOutputSeeks() && !WritesToPipe(format))
    return "the standard output is a pipe and " + ContainerName(format) +
           " files are finished by going back to their start; types that go into a pipe: " +
           ContainerList("", [](int m) { return WritesToPipe(m | SF_FORMAT_PCM_16); }) +
           " (choose one with --type)";
  const std::optional<std::string> failed = TrialWrite(format, sampleRate, numChannels);
  if (!failed)
    return std::nullopt;
  if (sampleRate != kCommonRate && !TrialWrite(format, kCommonRate, numChannels))
    return "the " + ContainerName(format) + " container with " + FormatName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO) +
           " samples does not support a sample rate of " + std::to_string(sampleRate) + " Hz";
  return *failed;
}
} // namespace

std::string EncodingName(int format)
{
  return FormatName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

bool WritesToPipe(int format)
{
  // Found by writing each container into a pipe and reading it back: these come out whole.
  switch (format & SF_FORMAT_TYPEMASK)
  {
    case SF_FORMAT_AU:
    case SF_FORMAT_AVR:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_IRCAM:
    case SF_FORMAT_MPC2K:
    case SF_FORMAT_OGG:
    case SF_FORMAT_PVF:
    case SF_FORMAT_RAW: return true;
    case SF_FORMAT_PAF: return (format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_24;
    default: return false;
  }
}

std::optional<Failure> OutputContainer(const std::string& path, const std::string& type, int& container)
{
  container = 0;
  std::string name;
  if (!type.empty())
  {
    name = type.front() == '.' ? type.substr(1) : type;
    for (char& ch : name)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  else
    name = ExtensionOf(path);
  if (name.empty() && type.empty())
    return std::nullopt;
  for (const auto& [major, known] : KnownContainers())
    if (name == known)
    {
      container = major;
      return std::nullopt;
    }
  const std::string list = ContainerList(".", [](int) { return true; });
  if (!type.empty())
    return Failure{kExitUsage, "--type '" + EscapeControls(type) +
                                 "' is not an audio file type libsndfile writes (known: " + list + ")"};
  return Failure{kExitUsage, "cannot write " + QuotedPath(path) + ": '." + EscapeControls(name) +
                               "' is not an audio file type libsndfile writes (known: " + list + ")"};
}

std::optional<Failure> OutputFormat(const std::string& path, int container, const AudioReader& reader, int& format,
                                    std::string& changed)
{
  const int input = reader.Format();
  const int rate = reader.SampleRate();
  const int numChannels = reader.NumChannels();
  auto checked = [&](int chosen) -> std::optional<Failure> {
    format = chosen;
    if (auto why = WhyNotWritable(path, chosen, rate, numChannels))
      return Failure{kExitFailure, "cannot write " + QuotedPath(path) + ": " + *why};
    return std::nullopt;
  };
  if (container == 0 || container == (input & SF_FORMAT_TYPEMASK))
    return checked(input);
  // The same name may stand for the input's own container variant (WAVEX for "wav").
  const auto known = KnownContainers();
  for (const auto& [major, name] : known)
    if (major == (input & SF_FORMAT_TYPEMASK))
      for (const auto& [other, otherName] : known)
        if (other == container && otherName == name)
          return checked(input);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = numChannels;
  const std::string what = "the " + ContainerName(container) + " container cannot hold the input's " +
                           FormatName(input & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO) + " samples";
  const int kFallbacks[] = {input & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16,
                            SF_FORMAT_VORBIS};
  for (int sub : kFallbacks)
  {
    info.format = container | sub;
    if (!sf_format_check(&info))
      continue;
    if (sub != (input & SF_FORMAT_SUBMASK))
      changed = what + "; writing " + FormatName(sub, SFC_GET_FORMAT_INFO) + " samples";
    return checked(info.format);
  }
  // Some containers hold one channel only, whatever the sample format.
  bool holdsInputChannels = false;
  bool holdsMono = false;
  int subtypes = 0;
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
  for (int i = 0; i < subtypes; ++i)
  {
    SF_FORMAT_INFO sub{};
    sub.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub) != 0)
      continue;
    info.format = container | sub.format;
    info.channels = numChannels;
    holdsInputChannels = holdsInputChannels || sf_format_check(&info);
    info.channels = 1;
    holdsMono = holdsMono || sf_format_check(&info);
  }
  if (numChannels > 1 && holdsMono && !holdsInputChannels)
    return Failure{kExitFailure, "cannot write " + QuotedPath(path) + ": the " + ContainerName(container) +
                                   " container holds mono only; the input has " + std::to_string(numChannels) +
                                   " channels"};
  return Failure{kExitFailure, "cannot write " + QuotedPath(path) + ": " + what};
}
} // namespace vantrel::offline

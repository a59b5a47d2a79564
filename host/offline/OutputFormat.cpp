#include "host/offline/OutputFormat.h"

#include <cctype>
#include <utility>
#include <vector>

#include "host/offline/ShownText.h"

namespace vantrel::offline
{
namespace
{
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

std::string FormatName(int format, int command)
{
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || !info.name)
    return "unknown";
  return info.name;
}

} // namespace

// The container the output's extension names; 0 when the name has no extension (the input's
// container is kept). A usage failure for an extension libsndfile does not know.
std::optional<Failure> OutputContainer(const std::string& path, int& container)
{
  container = 0;
  const std::string ext = ExtensionOf(path);
  if (ext.empty())
    return std::nullopt;
  std::string list;
  for (const auto& [major, known] : KnownContainers())
  {
    if (ext == known)
    {
      container = major;
      return std::nullopt;
    }
    if (list.find("." + known + ",") == std::string::npos)
      list += "." + known + ", ";
  }
  list.resize(list.size() - 2);
  return Failure{kExitUsage, "cannot write " + QuotedPath(path) + ": '." + EscapeControls(ext) +
                               "' is not an audio file type libsndfile writes (known: " + list + ")"};
}

// format, or when the container cannot hold that, the first of a few common sample formats it can
// hold (noted in `changed`); a failure when it holds none of them.
std::optional<Failure> OutputFormat(const std::string& path, int container, const AudioReader& reader, int& format,
                                    std::string& changed)
{
  const int input = reader.Format();
  if (container == 0 || container == (input & SF_FORMAT_TYPEMASK))
  {
    format = input;
    return std::nullopt;
  }
  // The same extension may name the input's own container variant (WAVEX for ".wav").
  for (const auto& [major, known] : KnownContainers())
    if (major == (input & SF_FORMAT_TYPEMASK) && known == ExtensionOf(path))
    {
      format = input;
      return std::nullopt;
    }
  SF_INFO info{};
  info.samplerate = reader.SampleRate();
  info.channels = reader.NumChannels();
  const std::string what = "the " + FormatName(container, SFC_GET_FORMAT_INFO) + " container cannot hold the input's " +
                           FormatName(input & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO) + " samples";
  const int kFallbacks[] = {input & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16,
                            SF_FORMAT_VORBIS};
  for (int sub : kFallbacks)
  {
    info.format = container | sub;
    if (!sf_format_check(&info))
      continue;
    format = info.format;
    if (sub != (input & SF_FORMAT_SUBMASK))
      changed = what + "; writing " + FormatName(sub, SFC_GET_FORMAT_INFO) + " samples";
    return std::nullopt;
  }
  return Failure{kExitFailure, "cannot write " + QuotedPath(path) + ": " + what};
}
} // namespace vantrel::offline

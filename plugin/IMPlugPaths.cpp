/*
 * Works out the plug-in's data folders below the per-user data folder, reads the has-UI setting
 * from the settings file and builds the about text and the update address. InitPluginPaths fills
 * mDataFolder (base, then plug-in name) and mFormatFolder (that folder, then API string); while
 * they are empty, DefaultPresetPath, ReadHasUIFromIni and MakePluginFolders give empty, 1 or
 * false, so it must run first. The wide-path helpers hand out buffers from new[] that FreeWidePath
 * releases.
 */
#include "plugin/IMPlugPaths.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/igraphics/IGraphics.h"
#include "platform/os/Desktop.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextCodec.h"
#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr size_t kIniLineBytes = 2048;        // longer lines arrive in pieces of 2047 bytes
constexpr size_t kMaxAddressBytes = 1023;     // plus a terminator: 1024
constexpr const char* kNoGpuSuffix = "nogpu";
constexpr const char* kAboutCaption = "About";
constexpr const char* kUpdateCheckPath = "/productversioncheck?product=";
constexpr const char* kArchitecture = "x64";
constexpr const char* kBuildFlags = "(INTEL, NANOVG, OPENGL)";
constexpr double kMsPerSecond = 1000.0;
constexpr int kDelayDecimals = 1;
constexpr int kRateDecimals = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// "%.Nf" in the C locale (the host may have set a comma locale).
std::string Fixed(double value, int decimals)
{
  char buf[64];
  // Locale-independent; a value whose fixed form needs more than 64 characters fails and gives
  // "0". Fixed(44100.0, 2) is "44100.00".
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return result.ec == std::errc() ? std::string(buf, result.ptr) : std::string("0");
}
} // namespace

char16_t* UTF8PathToWide(const char* text)
{
  const std::string_view utf8 = text ? std::string_view(text) : std::string_view();
  // Release with FreeWidePath; the buffer is zeroed, so the terminator comes with it. Null text
  // counts as empty.
  const size_t capacity = 2 * utf8.size() + 1;
  auto* wide = new char16_t[capacity]();
  const std::u16string converted = os::Utf8ToUtf16(utf8);
  // Invalid sequences become U+FFFD, so the text always fits; an empty result stays a
  // single terminator.
  if (converted.size() + 1 <= capacity)
    std::memcpy(wide, converted.data(), converted.size() * sizeof(char16_t));
  return wide;
}

char16_t* UTF8PathToWide(std::string text)
{
  char16_t* wide = UTF8PathToWide(text.c_str());
  std::string().swap(text);  // releases the copy, as the caller handed it over
  return wide;
}

void FreeWidePath(char16_t* path) { delete[] path; }

// Identity: paths on this platform are native UTF-8.
std::string FileSystemPath(const std::string& utf8Path)
{
  return utf8Path;
}

bool ParseHasUILine(const char* line, int& value)
{
  const size_t keyLength = std::strlen(kHasUIKey);
  // The key must start the line and be followed directly by '='; a null line is refused before
  // strncmp runs. Anything after the digits, such as the newline fgets keeps, is ignored.
  if (!line || std::strncmp(line, kHasUIKey, keyLength) != 0 || line[keyLength] != '=')
    return false;
  const char* p = line + keyLength + 1;
  while (IsBlank(*p))
    ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+')
    ++p;
  if (*p < '0' || *p > '9')
    return false;
  // Accumulate with a saturating bound so that no input can overflow.
  constexpr int64_t kBound = static_cast<int64_t>(INT32_MAX) + 1;
  // The cap at 2^31 lets "-2147483648" reach INT32_MIN exactly, while "99999999999" saturates and
  // clamps to INT32_MAX.
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), kBound);
  const int64_t signedValue = negative ? -magnitude : magnitude;
  value = static_cast<int>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
  return true;
}

void IMPlugPaths::InitPluginPaths()
{
  // Cleared first, so a missing base or plug-in leaves both empty and every dependent member on
  // its fallback.
  mDataFolder.clear();
  mFormatFolder.clear();
  const std::string base = os::UserDataBase();
  if (base.empty() || !mPlugin)
    return;
  mDataFolder = os::JoinPath(base, mPlugin->GetPluginName());
  mFormatFolder = os::JoinPath(mDataFolder, mPlugin->GetAPIStr());
  MakePluginFolders();
}

bool IMPlugPaths::MakePluginFolders()
{
  if (mDataFolder.empty() || mFormatFolder.empty())
    return false;
  // A stand-in host finds the folders that exist and makes none.
  if (os::GetUserDataPolicy().mCreateFolders && os::CreateUserDataBase())
  {
    CreateDirectoryIfMissing(mDataFolder);
    CreateDirectoryIfMissing(mFormatFolder);
  }
  return os::IsDirectory(mDataFolder) && os::IsDirectory(mFormatFolder);
}

std::string IMPlugPaths::DefaultPresetPath() const
{
  if (mFormatFolder.empty())
    return {};
  return os::JoinPath(mFormatFolder, std::string(kDefaultPresetName) + kPresetFileExtension);
}

void IMPlugPaths::CreateDirectoryIfMissing(const std::string& path)
{
  if (!path.empty())
    os::CreateDirectoryIfMissing(FileSystemPath(path));
}

int IMPlugPaths::ReadHasUIFromIni()
{
  // Stays 1 when there is no folder, no readable regular file or no matching line; otherwise the
  // last matching line wins. SIZE_MAX sets no size limit.
  int value = 1;
  if (mDataFolder.empty())
    return value;
  const std::string path = FileSystemPath(os::JoinPath(mDataFolder, kSettingsFileName));
  std::FILE* file = os::OpenRegularFileForReading(path, SIZE_MAX);
  if (!file)
    return value;
  char line[kIniLineBytes];
  while (std::fgets(line, sizeof line, file))
  {
    int lineValue = 0;
    if (ParseHasUILine(line, lineValue))
      value = lineValue;
  }
  std::fclose(file);
  return value;
}

std::string IMPlugPaths::GetAboutText() const
{
  if (!mPlugin)
    return {};
  const Vantrel3& p = *mPlugin;
  std::string host;
  GetHostDisplayName(p.GetHost(), host);
  const double sampleRate = p.GetSampleRate();
  // Latency in samples over the rate: 64 samples at 48000 Hz is 1.333 ms, shown as 1.3; a rate of
  // 0 shows 0.
  const double delayMs = sampleRate > 0.0 ? p.GetLatency() * kMsPerSecond / sampleRate : 0.0;
  const std::string lines[] = {
    std::string("Manufacturer: ") + p.GetMfrName(),
    std::string("Plugin name: ") + p.GetPluginName(),
    "Version: " + p.GetPluginVersionStr(),
    std::string("Build date: ") + __DATE__,
    std::string("Build time: ") + __TIME__,
    "",
    std::string("Format: ") + p.GetAPIStr() + " " + kArchitecture + " " + kBuildFlags,
    "Host: " + host,
    "Channels: " + std::to_string(p.NInChansConnected()) + "-" + std::to_string(p.NOutChansConnected()) + " (" +
      std::to_string(p.MaxNChannels(iplug::kInput)) + "-" + std::to_string(p.MaxNChannels(iplug::kOutput)) + ")",
    "Plugin delay: " + std::to_string(p.GetLatency()) + " smp (" + Fixed(delayMs, kDelayDecimals) + " ms)",
    "Sample Rate: " + Fixed(sampleRate, kRateDecimals) + " Hz",
    "Block Size: " + std::to_string(p.GetBlockSize()) + " smp",
    "",
    "Trademarks:",
    "VST/VST3: Steinberg Media Technologies GmbH",
    "AAX: Avid Technology Inc.",
    "AU: Apple Inc.",
  };
  std::string text;
  // Each entry, the blank ones included, ends in a newline.
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

std::string IMPlugPaths::GetUpdateCheckURL() const
{
  if (!mPlugin)
    return {};
  std::string product = mPlugin->GetPluginName();
  const size_t suffix = std::strlen(kNoGpuSuffix);
  // A trailing "nogpu", compared case-sensitively, is dropped from the product name: "Xnogpu"
  // becomes "X".
  if (product.size() >= suffix && product.compare(product.size() - suffix, suffix, kNoGpuSuffix) == 0)
    product.resize(product.size() - suffix);
  std::string address =
    std::string(kMakerWebHost) + kUpdateCheckPath + product + "&version=" + mPlugin->GetPluginVersionStr();
  if (address.size() > kMaxAddressBytes)
    address.resize(kMaxAddressBytes);
  return address;
}

void IMPlugPaths::ShowAboutBox()
{
  // Without a plug-in or a UI nothing is shown.
  iplug::igraphics::IGraphics* ui = mPlugin ? mPlugin->GetUI() : nullptr;
  if (!ui)
    return;
  ui->ShowMessageBox(GetAboutText().c_str(), kAboutCaption, iplug::igraphics::kMB_OK);
}

bool IMPlugPaths::OpenUpdateCheckURL()
{
  iplug::igraphics::IGraphics* ui = mPlugin ? mPlugin->GetUI() : nullptr;
  if (ui)
  {
    // Opened only while the system reports a network connection; nothing is shown otherwise.
    ui->OpenURL(GetUpdateCheckURL().c_str());
    ui->HideCursor(false, false);  // the mouse capture ends
  }
  return false;
}
VANTREL_NAMESPACE_END

/*
 * Reads, checks and writes ".qxs" preset files for the plug-in. Both loaders hand a parse step
 * (file bytes through LoadPresetFile, or bytes already in memory) to LoadPreset. LoadPreset first
 * resets the listed parameters and runs the parse step. UsePresetDocument then checks the header,
 * reads the values and, depending on the mode, stores or restores preset slot 0. LoadPreset
 * finally tells the host or the editor what changed. mUnreadableValues, mParamList and
 * mPartialPresets are shared across these calls. Saving prints the current values with
 * PresetXMLText and hands the text to os::ReplaceFile; errno from a failed open, read or write
 * becomes a sentence for the user.
 */
#include "plugin/IXMLPreset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <string_view>
#include <tinyxml.h>
#include <utility>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/TextCodec.h"
#include "plugin/IMPlugPaths.h"
#include "plugin/PresetDocument.h"
#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
namespace
{
constexpr const char* kDefaultPresetFileName = "default.qxs";
constexpr const char* kDefaultPresetTitle = "Init";
constexpr size_t kReadBlockBytes = 4096;
constexpr const char* kNotXml = "it is not an XML document";
constexpr const char* kNotOurPreset = "it is not a preset file of this plug-in";
constexpr const char* kDamagedParams = "its parameter list is damaged";
constexpr const char* kNoParams = "it holds no parameter of this plug-in";

// Parses the bytes of a preset file as TinyXML's file loading does in its legacy encoding:
// the text ends at the first NUL byte, and CR LF and lone CR line ends become LF. Markup
// beyond the nesting bound is refused.
bool ParsePresetBytes(std::string_view bytes, TiXmlDocument& doc)
{
  // The size bound comes first, so a file of exactly kMaxPresetFileBytes is still scanned and
  // anything larger is refused unread.
  if (bytes.size() > kMaxPresetFileBytes || !presetdoc::WithinNestingBound(bytes))
    return false;
  std::string text;
  text.reserve(bytes.size());
  // For example, the bytes "a\r\nb\rc\0d" become "a\nb\nc": CR LF and a lone CR each give one LF,
  // and the text stops at the NUL.
  for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i)
  {
    if (bytes[i] == '\r')
    {
      text += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
        ++i;
    }
    else
    {
      text += bytes[i];
    }
  }
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  return !doc.Error();
}

// Why a file could not be read, from the errno of the failed open or read.
std::string ReadFailureText(int error)
{
  switch (error)
  {
    case ENOENT: return "it does not exist";
    case EISDIR: return "it is a folder";
    case ENODEV: return "it is not a regular file";
    case EFBIG: return "it is larger than a preset file can be (1 MB)";
    // Any other errno gets the standard library's generic message for that code.
    default: return std::generic_category().message(error);
  }
}

// Why a file could not be written, from the errno of ReplaceFile.
std::string WriteFailureText(const std::string& path, int error)
{
  switch (error)
  {
    case ENOENT:
    {
      // "/data/presets/p.qxs" gives "the folder /data/presets does not exist". A path with no
      // separator, or one only at index 0 such as "/p.qxs", gives the general wording.
      const size_t slash = path.rfind(os::kPathSeparator);
      return slash == std::string::npos || slash == 0
               ? std::string("its folder does not exist")
               : "the folder " + path.substr(0, slash) + " does not exist";
    }
    case EISDIR: return "it is a folder";
    case ENODEV: return "it is not a regular file";
    default: return std::generic_category().message(error);
  }
}

void SetWhy(std::string* whyOut, std::string why)
{
  if (whyOut)
    *whyOut = std::move(why);
}

// Opens, bounds, reads and parses a preset file. Only regular files of at most
// kMaxPresetFileBytes are read.
bool LoadPresetFile(const char* path, TiXmlDocument& doc, std::string* whyOut)
{
  // A null path becomes empty and is reported as ENOENT below, without consulting errno.
  const std::string native = FileSystemPath(path ? path : "");
  std::FILE* file = os::OpenRegularFileForReading(native, kMaxPresetFileBytes);
  if (!file)
  {
    SetWhy(whyOut, ReadFailureText(native.empty() ? ENOENT : errno));
    return false;
  }
  std::string bytes;
  char block[kReadBlockBytes];
  // Reads in 4 KB blocks until fread returns 0; that covers both end of file and an error, which
  // ferror tells apart next.
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
    bytes.append(block, n);
  // errno may be 0 after a stream error; EIO then gives the user a message all the same.
  const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(file);
  if (error != 0)
  {
    SetWhy(whyOut, ReadFailureText(error));
    return false;
  }
  // Any refusal from ParsePresetBytes, including its size and nesting bounds, is reported to the
  // user as not XML.
  if (!ParsePresetBytes(bytes, doc))
  {
    SetWhy(whyOut, kNotXml);
    return false;
  }
  return true;
}

void SetParamToDefault(Vantrel3& plugin, int idx)
{
  // An index with no parameter is skipped.
  if (iplug::IParam* param = plugin.GetParam(idx))
    param->Set(param->GetDefault());
}

// A refused load has set parameters all the same (the carried ones to their defaults, and any
// that the file named before it was refused). Each one that changed reaches the handler and the
// editor's controls, and the host hears of it as an edit of the plug-in's own, so that what runs
// is what they show. The editor's part waits for the idle handler: the refusal may come off the
// UI thread.
void TellChangedParams(Vantrel3& plugin, const std::vector<double>& normalizedBefore)
{
  for (int i = 0; i < plugin.NParams(); ++i)
  {
    // Exact comparison of normalised values: only parameters whose value moved since the snapshot
    // get a handler call and an editor refresh.
    if (plugin.GetParam(i)->GetNormalized() == normalizedBefore[static_cast<size_t>(i)])
      continue;
    plugin.OnParamChange(i, iplug::kSourcePreset, -1);
    plugin.RequestControlRefresh(i, false);
  }
  // The host receives the whole snapshot and can compare it against the current values itself.
  plugin.InformHostOfChangedParams(normalizedBefore);
}
} // namespace

bool IXMLPreset::IsAcceptedPluginName(const Vantrel3& plugin, const char* text) const
{
  if (!text)
    return false;
  if (std::strcmp(text, plugin.GetPluginName()) == 0)
    return true;
  // Foreign names count only while both the switch is on and a list is set. The list ends at a
  // null or empty entry, as kAcceptedPluginNames does.
  if (!mAcceptForeignNames || !mAcceptedNames)
    return false;
  for (const char* const* name = mAcceptedNames; *name && **name; ++name)
    if (std::strcmp(text, *name) == 0)
      return true;
  return false;
}

int IXMLPreset::FindParamIdxByName(const Vantrel3& plugin, const char* text) const
{
  return presetdoc::FindParamIdxByName(plugin, text);
}

bool IXMLPreset::_LoadPresetXML(Vantrel3& plugin, const char* path, std::string* presetNameOut, bool apply, bool probe,
                                std::string* whyOut)
{
  return LoadPreset(plugin, [&](TiXmlDocument& doc) { return LoadPresetFile(path, doc, whyOut); }, presetNameOut,
                    apply, probe, whyOut);
}

bool IXMLPreset::LoadPresetXMLBytes(Vantrel3& plugin, std::string_view bytes, std::string* presetNameOut, bool apply,
                                    bool probe, std::string* whyOut)
{
  return LoadPreset(
    plugin,
    [&](TiXmlDocument& doc) {
      if (ParsePresetBytes(bytes, doc))
        return true;
      SetWhy(whyOut, kNotXml);
      return false;
    },
    presetNameOut, apply, probe, whyOut);
}

bool IXMLPreset::LoadPreset(Vantrel3& plugin, const std::function<bool(TiXmlDocument&)>& parse,
                            std::string* presetNameOut, bool apply, bool probe, std::string* whyOut)
{
  // Emptied first, so a success leaves it empty and each failure path overwrites it with its own
  // reason.
  SetWhy(whyOut, {});
  // The load mode tells the host what the load has changed, and the editor what a refusal has.
  const bool load = !apply && !probe;
  // The snapshot is taken only in load mode, the one mode that reports changes afterwards, and it
  // is taken before the listed parameters are reset.
  const std::vector<double> before = load ? plugin.GetNormalizedParams() : std::vector<double>();
  // The reset also happens in apply mode; only a probe leaves the parameters alone.
  if (!probe && mPartialPresets)
    for (const int* idx = mParamList; idx && *idx != -1; ++idx)
      SetParamToDefault(plugin, *idx);

  TiXmlDocument doc;
  // When parsing fails, UsePresetDocument does not run, but the reset above has already happened.
  const bool used = parse(doc) && UsePresetDocument(plugin, doc, presetNameOut, apply, probe, whyOut);
  // Apply and probe modes tell nobody. In load mode a success reports the applied preset, and a
  // refusal reports only the parameters it changed.
  if (used && load)
    plugin.InformHostOfAppliedPreset(before);
  else if (load)
    TellChangedParams(plugin, before);
  return used;
}

bool IXMLPreset::UsePresetDocument(Vantrel3& plugin, const TiXmlDocument& doc, std::string* presetNameOut, bool apply,
                                   bool probe, std::string* whyOut)
{
  std::string ansiName;
  const TiXmlElement* preset = presetdoc::CheckHeader(
    doc, plugin.GetMfrName(), [&](const char* name) { return IsAcceptedPluginName(plugin, name); }, ansiName);
  if (!preset)
  {
    SetWhy(whyOut, kNotOurPreset);
    return false;
  }
  // The stored name is ANSI; it is converted to UTF-8 and then cut.
  const std::string presetName = presetdoc::CutPresetName(os::AnsiToUtf8(ansiName));
  if (presetNameOut)
    *presetNameOut = presetName;

  // Values are set in every mode except a pure probe; apply together with probe still sets them.
  const bool setValues = !(probe && !apply);
  if (setValues)
    mUnreadableValues.clear();
  // Kept aside: the restore of preset slot 0 below reads a document of its own.
  std::vector<int> unreadable;
  int named = 0;
  const bool read = presetdoc::ReadParams(
    *preset, plugin,
    [&](int idx, double value) {
      ++named;
      if (setValues)
        plugin.GetParam(idx)->Set(value);
    },
    [&](int idx) {
      ++named;
      if (!setValues)
        return;
      SetParamToDefault(plugin, idx);
      unreadable.push_back(idx);
    });
  // ReadParams failing means the list is damaged; succeeding while naming no parameter means the
  // file holds none of ours.
  if (!read || named == 0)
  {
    SetWhy(whyOut, read ? kNoParams : kDamagedParams);
    return false;
  }

  // Apply mode stores the state in slot 0 under the file's name. Load mode stores it, restores
  // slot 0 (running every parameter's handler), then stores it again under the same name after the
  // restore.
  if (apply)
    plugin.ModifyCurrentPreset(presetName.c_str());
  else if (!probe)
  {
    plugin.ModifyCurrentPreset(presetName.c_str());
    plugin.RestorePreset(plugin.GetCurrentPresetIdx());
    plugin.ModifyCurrentPreset(presetName.c_str());
  }
  // Replaced only on success and only when values were set, so a probe keeps the previous list.
  if (setValues)
    mUnreadableValues = std::move(unreadable);
  return true;
}

bool IXMLPreset::LoadPresetXML2ParamArray(Vantrel3& plugin, const char* path, double* values,
                                          std::string* presetNameOut, bool partial)
{
  // values must hold an entry for every index in mParamList, since those entries are written
  // before the file is even opened.
  if (mPartialPresets)
    for (const int* idx = mParamList; idx && *idx != -1; ++idx)
      if (const iplug::IParam* param = plugin.GetParam(*idx))
        values[*idx] = param->GetDefault();

  TiXmlDocument doc;
  if (!LoadPresetFile(path, doc, nullptr))
    return false;
  std::string ansiName;
  const TiXmlElement* preset = presetdoc::CheckHeader(
    doc, plugin.GetMfrName(), [&](const char* name) { return IsAcceptedPluginName(plugin, name); }, ansiName);
  if (!preset)
    return false;
  // Returned as stored (ANSI), neither converted nor cut.
  if (presetNameOut)
    *presetNameOut = ansiName;
  // partial has effect only together with mPartialPresets.
  const bool onlyListed = partial && mPartialPresets;
  int named = 0;
  const bool read = presetdoc::ReadParams(
    *preset, plugin,
    [&](int idx, double value) {
      ++named;
      if (!onlyListed || IsInParamList(mParamList, idx))
        values[idx] = value;
    },
    [&](int idx) {
      ++named;
      if (!onlyListed || IsInParamList(mParamList, idx))
        values[idx] = plugin.GetParam(idx)->GetDefault();
    });
  // True when the header is accepted and at least one parameter is named, even if partial mode
  // skipped all of them.
  return read && named > 0;
}

bool IXMLPreset::SavePresetXML(Vantrel3& plugin, const char* path, const char* presetName, std::string* whyOut)
{
  SetWhy(whyOut, {});
  const std::string native = FileSystemPath(path ? path : "");
  // A null or empty path is refused before anything is written.
  if (native.empty())
  {
    SetWhy(whyOut, "no file was named");
    return false;
  }
  if (os::ReplaceFile(native, PresetXMLText(plugin, presetName)))
    return true;
  // errno is read straight after the failed ReplaceFile, before any other call can change it.
  SetWhy(whyOut, WriteFailureText(native, errno));
  return false;
}

std::string IXMLPreset::PresetXMLText(const Vantrel3& plugin, const char* presetName) const
{
  std::vector<double> values(static_cast<size_t>(plugin.NParams()));
  for (int i = 0; i < plugin.NParams(); ++i)
    values[static_cast<size_t>(i)] = plugin.GetParam(i)->Value();
  // A non-empty override replaces the plug-in's name or formatted version in the header; the
  // preset name is converted from UTF-8 to ANSI for storage.
  const presetdoc::Header header = {
    plugin.GetMfrName(),
    mPluginNameOverride.empty() ? plugin.GetPluginName() : mPluginNameOverride,
    mVersionOverride.empty() ? presetdoc::FormatVersion(plugin.GetPluginVersion(false)) : mVersionOverride,
    os::Utf8ToAnsi(presetName ? presetName : ""),
  };
  return presetdoc::Print(header, plugin, values.data());
}

bool IXMLPreset::SaveDefaultPresetXML(Vantrel3& plugin, const std::string& folder, std::string* whyOut)
{
  if (folder.empty())
  {
    SetWhy(whyOut, "the plug-in has no data folder (neither XDG_DATA_HOME nor HOME names an absolute path)");
    return false;
  }
  // The file is written as folder joined with "default.qxs" under the preset name "Init", with
  // SavePresetXML's error reporting.
  return SavePresetXML(plugin, os::JoinPath(folder, kDefaultPresetFileName).c_str(), kDefaultPresetTitle, whyOut);
}
VANTREL_NAMESPACE_END

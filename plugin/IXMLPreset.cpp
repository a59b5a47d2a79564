#include "plugin/IXMLPreset.h"

#include <cstdio>
#include <cstring>
#include <string>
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

// Parses the bytes of a preset file as TinyXML's file loading does in its legacy encoding:
// the text ends at the first NUL byte, and CR LF and lone CR line ends become LF. Markup
// beyond the nesting bound is refused.
bool ParsePresetBytes(std::string_view bytes, TiXmlDocument& doc)
{
  if (bytes.size() > kMaxPresetFileBytes || !presetdoc::WithinNestingBound(bytes))
    return false;
  std::string text;
  text.reserve(bytes.size());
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

// Opens, bounds, reads and parses a preset file. Only regular files of at most
// kMaxPresetFileBytes are read.
bool LoadPresetFile(const char* path, TiXmlDocument& doc)
{
  const std::string native = FileSystemPath(path ? path : "");
  std::FILE* file = os::OpenRegularFileForReading(native, kMaxPresetFileBytes);
  if (!file)
    return false;
  std::string bytes;
  char block[kReadBlockBytes];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
    bytes.append(block, n);
  const bool read = !std::ferror(file);
  std::fclose(file);
  return read && ParsePresetBytes(bytes, doc);
}

void SetParamToDefault(Vantrel3& plugin, int idx)
{
  if (iplug::IParam* param = plugin.GetParam(idx))
    param->Set(param->GetDefault());
}
} // namespace

bool IXMLPreset::IsAcceptedPluginName(const Vantrel3& plugin, const char* text) const
{
  if (!text)
    return false;
  if (std::strcmp(text, plugin.GetPluginName()) == 0)
    return true;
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

bool IXMLPreset::_LoadPresetXML(Vantrel3& plugin, const char* path, std::string* presetNameOut, bool apply, bool probe)
{
  if (!probe && mPartialPresets)
    for (const int* idx = mParamList; idx && *idx != -1; ++idx)
      SetParamToDefault(plugin, *idx);

  TiXmlDocument doc;
  if (!LoadPresetFile(path, doc))
    return false;
  return UsePresetDocument(plugin, doc, presetNameOut, apply, probe);
}

bool IXMLPreset::LoadPresetXMLBytes(Vantrel3& plugin, std::string_view bytes, std::string* presetNameOut, bool apply,
                                    bool probe)
{
  if (!probe && mPartialPresets)
    for (const int* idx = mParamList; idx && *idx != -1; ++idx)
      SetParamToDefault(plugin, *idx);

  TiXmlDocument doc;
  if (!ParsePresetBytes(bytes, doc))
    return false;
  return UsePresetDocument(plugin, doc, presetNameOut, apply, probe);
}

bool IXMLPreset::UsePresetDocument(Vantrel3& plugin, const TiXmlDocument& doc, std::string* presetNameOut, bool apply,
                                   bool probe)
{
  std::string ansiName;
  const TiXmlElement* preset = presetdoc::CheckHeader(
    doc, plugin.GetMfrName(), [&](const char* name) { return IsAcceptedPluginName(plugin, name); }, ansiName);
  if (!preset)
    return false;
  const std::string presetName = presetdoc::CutPresetName(os::AnsiToUtf8(ansiName));
  if (presetNameOut)
    *presetNameOut = presetName;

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
  if (!read || named == 0)
    return false;

  if (apply)
    plugin.ModifyCurrentPreset(presetName.c_str());
  else if (!probe)
  {
    plugin.ModifyCurrentPreset(presetName.c_str());
    plugin.RestorePreset(plugin.GetCurrentPresetIdx());
    plugin.ModifyCurrentPreset(presetName.c_str());
    plugin.InformHostOfAllParams();
  }
  if (setValues)
    mUnreadableValues = std::move(unreadable);
  return true;
}

bool IXMLPreset::LoadPresetXML2ParamArray(Vantrel3& plugin, const char* path, double* values,
                                          std::string* presetNameOut, bool partial)
{
  if (mPartialPresets)
    for (const int* idx = mParamList; idx && *idx != -1; ++idx)
      if (const iplug::IParam* param = plugin.GetParam(*idx))
        values[*idx] = param->GetDefault();

  TiXmlDocument doc;
  if (!LoadPresetFile(path, doc))
    return false;
  std::string ansiName;
  const TiXmlElement* preset = presetdoc::CheckHeader(
    doc, plugin.GetMfrName(), [&](const char* name) { return IsAcceptedPluginName(plugin, name); }, ansiName);
  if (!preset)
    return false;
  if (presetNameOut)
    *presetNameOut = ansiName;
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
  return read && named > 0;
}

bool IXMLPreset::SavePresetXML(Vantrel3& plugin, const char* path, const char* presetName)
{
  const std::string native = FileSystemPath(path ? path : "");
  if (native.empty())
    return false;
  return os::ReplaceFile(native, PresetXMLText(plugin, presetName));
}

std::string IXMLPreset::PresetXMLText(const Vantrel3& plugin, const char* presetName) const
{
  std::vector<double> values(static_cast<size_t>(plugin.NParams()));
  for (int i = 0; i < plugin.NParams(); ++i)
    values[static_cast<size_t>(i)] = plugin.GetParam(i)->Value();
  const presetdoc::Header header = {
    plugin.GetMfrName(),
    mPluginNameOverride.empty() ? plugin.GetPluginName() : mPluginNameOverride,
    mVersionOverride.empty() ? presetdoc::FormatVersion(plugin.GetPluginVersion(false)) : mVersionOverride,
    os::Utf8ToAnsi(presetName ? presetName : ""),
  };
  return presetdoc::Print(header, plugin, values.data());
}

bool IXMLPreset::SaveDefaultPresetXML(Vantrel3& plugin, const std::string& folder)
{
  if (folder.empty())
    return false;
  return SavePresetXML(plugin, os::JoinPath(folder, kDefaultPresetFileName).c_str(), kDefaultPresetTitle);
}
VANTREL_NAMESPACE_END

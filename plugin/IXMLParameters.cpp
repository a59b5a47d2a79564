/*
 * Writes the plug-in's parameters as a preset document into a state chunk and reads one back. Both
 * writers collect one plain value per parameter, build a header from the plug-in's maker, name,
 * formatted version and a preset name, and append the printed document through AppendText. The
 * reader checks the length word and the nesting depth, parses with TinyXML, accepts only the
 * plug-in's own name, renames preset slot 0, sets the named parameters and finally calls
 * OnParamReset.
 */
#include "plugin/IXMLParameters.h"

#include <cstring>
#include <string>
#include <tinyxml.h>
#include <vector>

#include "plugin/PresetDocument.h"
#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
const int PresetParamList[] = {kMeasureMode, kTargetLevel, kCeiling, -1};

bool IsInParamList(const int* list, int idx)
{
  // A null list contains nothing, so every index is then reported as absent.
  for (const int* entry = list; entry && *entry != -1; ++entry)
    if (*entry == idx)
      return true;
  return false;
}

namespace
{
constexpr int kLengthWordBytes = 4;
// Zeros after the text, beyond the terminator the parser expects.
constexpr size_t kParserPaddingBytes = 8;

presetdoc::Header PluginHeader(const iplug::IPluginBase& plugin, const char* presetName)
{
  // A null preset name is stored as an empty one rather than passed on.
  return {plugin.GetMfrName(), plugin.GetPluginName(), presetdoc::FormatVersion(plugin.GetPluginVersion(false)),
          presetName ? presetName : ""};
}

bool AppendText(iplug::IByteChunk& chunk, const std::string& text)
{
  // An empty document leaves the chunk untouched and reports false. UnSerializeXMLString2Params
  // reads the text back as a length word followed by its bytes.
  if (text.empty())
    return false;
  chunk.PutStr(text);
  return true;
}
} // namespace

bool IXMLParameters::SerializeParams2XMLString(const iplug::IPluginBase& plugin, iplug::IByteChunk& chunk)
{
  // Plain (not normalised) values, one per parameter, in index order.
  std::vector<double> values(static_cast<size_t>(plugin.NParams()));
  for (int i = 0; i < plugin.NParams(); ++i)
    values[static_cast<size_t>(i)] = plugin.GetParam(i)->Value();
  const iplug::IPreset* slot = plugin.GetPreset(0);
  return AppendText(chunk, presetdoc::Print(PluginHeader(plugin, slot ? slot->mName : ""), plugin, values.data()));
}

bool IXMLParameters::SerializePresetParams2XMLString(const iplug::IPluginBase& plugin, const double* values,
                                                     iplug::IByteChunk& chunk, const char* presetName)
{
  return AppendText(chunk, presetdoc::Print(PluginHeader(plugin, presetName), plugin, values));
}

int IXMLParameters::UnSerializeXMLString2Params(iplug::IPlugAPIBase& plugin, const iplug::IByteChunk& chunk, int pos,
                                                bool partial, const int* list, std::vector<int>* unreadable)
{
  int32_t length = 0;
  // A negative position, or a chunk too short for the length word, counts as "no document" and
  // yields 0.
  if (pos < 0 || chunk.Get(&length, pos) < 0)
    return 0;
  // The text is copied out of the chunk: the parser needs a terminated string.
  const int64_t textPos = static_cast<int64_t>(pos) + kLengthWordBytes;
  std::string text;
  // For example, pos 10 and length 300 give textPos 14, and the chunk must hold at least 314
  // bytes. A zero, negative or overlong length leaves text empty and the call returns 0.
  if (length >= 1 && textPos + length <= chunk.Size())
    text.assign(reinterpret_cast<const char*>(chunk.GetData()) + textPos, static_cast<size_t>(length));
  if (text.empty() || !presetdoc::WithinNestingBound(text))
    return 0;
  // On some malformed texts (stray multi-byte lead bytes) the parser reads a little past the
  // terminating zero; zeros after the text keep those reads inside this buffer and end them.
  text.append(kParserPaddingBytes, '\0');

  TiXmlDocument doc;
  // Parsed with encoding detection, unlike preset files, which use the legacy single-byte
  // encoding.
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (doc.Error())
    return 0;
  std::string presetName;
  // Only the plug-in's exact own name is accepted here; foreign names allowed for preset files are
  // refused in a state chunk.
  const TiXmlElement* preset = presetdoc::CheckHeader(
    doc, plugin.GetMfrName(), [&plugin](const char* name) { return std::strcmp(name, plugin.GetPluginName()) == 0; },
    presetName);
  if (!preset)
    return 0;
  // The slot is renamed before the parameters are read, so a document refused below has still
  // renamed it.
  if (iplug::IPreset* slot = plugin.GetPreset(0))
    slot->SetName(presetdoc::CutPresetName(presetName).c_str());
  // Counts every parameter the document names, including those skipped in partial mode; only a
  // document naming none is refused.
  int named = 0;
  const bool read = presetdoc::ReadParams(
    *preset, plugin,
    [&](int idx, double value) {
      ++named;
      if (!partial || IsInParamList(list, idx))
        plugin.GetParam(idx)->Set(value);
    },
    [&](int idx) {
      ++named;
      if (partial && !IsInParamList(list, idx))
        return;
      iplug::IParam* param = plugin.GetParam(idx);
      param->Set(param->GetDefault());
      if (unreadable)
        unreadable->push_back(idx);
    });
  if (!read || named == 0)
    return 0;
  plugin.OnParamReset(iplug::kSourcePreset);
  // In the example above this is 14 + 300 = 314, where the caller's next read starts.
  return static_cast<int>(textPos + length);
}
VANTREL_NAMESPACE_END

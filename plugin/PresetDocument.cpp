/*
 * Turns a plug-in's parameter values into preset XML text and checks such text on the way back,
 * with number formatting and parsing that ignore the process locale. Print builds a TinyXML tree
 * and prints it. Readers call WithinNestingBound before parsing, then CheckHeader for the Preset
 * element and its name, then ReadParams. ReadParams maps each Param to an index through
 * FindParamIdxByName and hands parsed values to the caller's callbacks.
 */
#include "plugin/PresetDocument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <tinyxml.h>

#include "platform/os/TextCodec.h"

VANTREL_NAMESPACE_BEGIN
namespace presetdoc
{
namespace
{
constexpr int kValueDecimals = 6;  // "%f"
constexpr int kMajorShift = 16;
constexpr int kMinorShift = 8;
constexpr int kByteMask = 0xFF;
constexpr int kMajorMask = 0xFFFF;

// The C locale, made once and kept for the life of the process.
locale_t CLocale()
{
  // Made on the first call (C++ static initialisation is thread-safe) and never freed. strtod_l
  // therefore reads a point as the decimal separator, whatever setlocale has done to the process.
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsUnitChar(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%';
}

// What may follow a number: nothing, or a unit ("dB", "LUFS", "%"), each with blanks around.
// Anything else ("6,5", "1.2.3", "6 5") makes the whole text no number rather than its prefix.
bool IsUnitOrNothing(const char* rest)
{
  // For "-23 LUFS", strtod_l stops at " LUFS", and the blank, the letters and the end leave rest
  // at '\0'. For "6,5" it stops at ",5", and the comma ends the walk early.
  while (IsBlank(*rest))
    ++rest;
  while (IsUnitChar(*rest))
    ++rest;
  while (IsBlank(*rest))
    ++rest;
  return *rest == '\0';
}

bool TextEquals(const TiXmlElement* element, const char* expected)
{
  const char* text = element ? element->GetText() : nullptr;
  return text && expected && std::strcmp(text, expected) == 0;
}

TiXmlElement* AddTextElement(TiXmlElement& parent, const char* tag, const std::string& text)
{
  // LinkEndChild hands ownership to the parent, so the document's destructor frees every element
  // made here and in Print.
  auto* element = new TiXmlElement(tag);
  element->LinkEndChild(new TiXmlText(text));
  parent.LinkEndChild(element);
  return element;
}
} // namespace

std::string FormatValue(double value)
{
  char buf[400];  // "%f" of the largest double has 316 characters
  // std::to_chars ignores the locale; in fixed format with six decimals, -23 gives "-23.000000",
  // just as "%f" does in the C locale.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, kValueDecimals);
  return result.ec == std::errc() ? std::string(buf, result.ptr) : std::string("0.000000");
}

bool ParseValue(const char* text, double& out)
{
  if (!text)
    return false;
  char* end = nullptr;
  const double value = ::strtod_l(text, &end, CLocale());
  // Refused cases are no digits at all (end == text), inf, nan, overflowing values and any
  // trailing text IsUnitOrNothing rejects; out keeps its old value in each.
  if (end == text || !std::isfinite(value) || !IsUnitOrNothing(end))
    return false;
  out = value;
  return true;
}

std::string FormatVersion(int packedVersion)
{
  // For example, 0x010203 gives major 1, minor 2 and patch 3, printed as "v1.2.3".
  const int major = (packedVersion >> kMajorShift) & kMajorMask;
  const int minor = (packedVersion >> kMinorShift) & kByteMask;
  const int patch = packedVersion & kByteMask;
  std::string text = "v";
  text += std::to_string(major);
  text += '.';
  text += std::to_string(minor);
  text += '.';
  text += std::to_string(patch);
  return text;
}

std::string CutPresetName(std::string_view utf8)
{
  // Utf8PrefixLength keeps whole characters: a 254-byte ASCII name followed by a 3-byte character
  // is cut to its first 254 bytes.
  return std::string(utf8.substr(0, vantrel::os::Utf8PrefixLength(utf8, kMaxPresetNameBytes)));
}

std::string Print(const Header& header, const iplug::IPluginBase& plugin, const double* values)
{
  TiXmlDocument doc;
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
  auto* root = new TiXmlElement(kRootTag);
  root->SetAttribute(kRootVersionAttr, kRootVersion);
  doc.LinkEndChild(root);
  AddTextElement(*root, kVendorTag, header.mVendor);
  AddTextElement(*root, kPluginNameTag, header.mPluginName);
  AddTextElement(*root, kPluginVersionTag, header.mVersion);
  auto* preset = new TiXmlElement(kPresetTag);
  preset->SetAttribute(kNameAttr, header.mPresetName.c_str());
  root->LinkEndChild(preset);
  auto* parameter = new TiXmlElement(kParameterTag);
  preset->LinkEndChild(parameter);
  // values must hold NParams() entries. Each Param carries the display name that
  // FindParamIdxByName later matches exactly.
  for (int i = 0; i < plugin.NParams(); ++i)
  {
    auto* param = new TiXmlElement(kParamTag);
    param->SetAttribute(kNameAttr, plugin.GetParam(i)->GetName());
    param->SetAttribute(kValAttr, FormatValue(values[i]).c_str());
    parameter->LinkEndChild(param);
  }
  TiXmlPrinter printer;
  doc.Accept(&printer);
  return printer.Str();
}

bool WithinNestingBound(std::string_view text)
{
  // Every '<' is counted, whether it opens an element, a declaration or a comment, so the count
  // bounds the openings the parser can nest.
  return static_cast<size_t>(std::count(text.begin(), text.end(), '<')) <= kMaxMarkupOpenings;
}

const TiXmlElement* CheckHeader(const TiXmlDocument& doc, const char* vendor,
                                const std::function<bool(const char*)>& nameRule, std::string& presetName)
{
  const TiXmlElement* root = doc.FirstChildElement(kRootTag);
  if (!root)
    return nullptr;
  const TiXmlNode* vendorNode = root->FirstChild(kVendorTag);
  // Only the first child with each tag is examined, so a second PluginVendor or PluginName element
  // is ignored.
  if (!vendorNode || !TextEquals(vendorNode->ToElement(), vendor))
    return nullptr;
  const TiXmlNode* nameNode = root->FirstChild(kPluginNameTag);
  const TiXmlElement* nameElement = nameNode ? nameNode->ToElement() : nullptr;
  const char* pluginName = nameElement ? nameElement->GetText() : nullptr;
  if (!pluginName || !nameRule(pluginName))
    return nullptr;
  const TiXmlNode* versionNode = root->FirstChild(kPluginVersionTag);
  // Only the version element's presence is required; its text is never compared.
  if (!versionNode || !versionNode->ToElement())
    return nullptr;
  const TiXmlNode* presetNode = root->FirstChild(kPresetTag);
  const TiXmlElement* preset = presetNode ? presetNode->ToElement() : nullptr;
  const TiXmlAttribute* first = preset ? preset->FirstAttribute() : nullptr;
  // "name" must be the Preset element's first attribute, so a Preset whose name follows another
  // attribute is refused.
  if (!first || std::strcmp(first->Name(), kNameAttr) != 0)
    return nullptr;
  presetName = first->Value();
  return preset;
}

bool ReadParams(const TiXmlElement& preset, const iplug::IPluginBase& plugin,
                const std::function<void(int, double)>& apply, const std::function<void(int)>& unreadable)
{
  const TiXmlNode* parameter = preset.FirstChild(kParameterTag);
  const TiXmlNode* firstChild = parameter ? parameter->FirstChild() : nullptr;
  const TiXmlElement* param = firstChild ? firstChild->ToElement() : nullptr;
  // Only the first child is tested for being an element, so a comment or text before the first
  // Param counts as a missing list.
  if (!param)
    return false;
  for (; param; param = param->NextSiblingElement())
  {
    if (std::strcmp(param->Value(), kParamTag) != 0)
      return false;
    const char* name = param->Attribute(kNameAttr);
    if (!name || !*name)
      continue;
    const int idx = FindParamIdxByName(plugin, name);
    if (idx < 0)
      continue;
    double value = 0.0;
    if (ParseValue(param->Attribute(kValAttr), value))
      apply(idx, value);
    else
      unreadable(idx);
  }
  return true;
}

int FindParamIdxByName(const iplug::IPluginBase& plugin, const char* name)
{
  if (!name)
    return -1;
  for (int i = 0; i < plugin.NParams(); ++i)
    if (std::strcmp(plugin.GetParam(i)->GetName(), name) == 0)
      return i;
  return -1;
}
} // namespace presetdoc
VANTREL_NAMESPACE_END

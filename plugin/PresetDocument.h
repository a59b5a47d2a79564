#pragma once
// The preset document: the XML text inside every state chunk and every preset file.
// It names the maker, the plug-in, its version and the preset, and lists every
// parameter's plain value under its display name. This file holds the vocabulary, the
// locale-free number format and the header and parameter rules both readers share.
#include <functional>
#include <string>
#include <string_view>

#include "platform/iplug/IPlugPluginBase.h"
#include "plugin/Config.h"

class TiXmlDocument;
class TiXmlElement;

VANTREL_NAMESPACE_BEGIN
namespace presetdoc
{
inline constexpr const char* kRootTag = "PresetXMLTree";
inline constexpr const char* kRootVersionAttr = "version";
inline constexpr const char* kRootVersion = "1";
inline constexpr const char* kVendorTag = "PluginVendor";
inline constexpr const char* kPluginNameTag = "PluginName";
inline constexpr const char* kPluginVersionTag = "PluginVersion";
inline constexpr const char* kPresetTag = "Preset";
inline constexpr const char* kParameterTag = "Parameter";
inline constexpr const char* kParamTag = "Param";
inline constexpr const char* kNameAttr = "name";
inline constexpr const char* kValAttr = "val";

// Preset slots and records keep names of at most this many bytes (plus a terminator).
inline constexpr size_t kMaxPresetNameBytes = 255;
// TinyXML parses and frees nested elements recursively; a document with more markup
// openings ("<") than this is refused before parsing, which bounds the nesting depth
// (and so the stack the parser needs) on any host thread. Our documents hold about 30.
inline constexpr size_t kMaxMarkupOpenings = 512;

// "%f" in the C locale (six decimals, point as decimal separator), whatever the
// process locale is.
std::string FormatValue(double value);
// "%lf" in the C locale: leading blanks, sign, decimal or hexadecimal forms, optionally
// followed by a unit of letters or "%" ("2.5dB", "-23 LUFS") and blanks. False for absent
// or unreadable text, for a number followed by anything else ("6,5") and for a number that
// is not finite (nan, inf, overflow); out is then left alone.
bool ParseValue(const char* text, double& out);
// "v%d.%d.%d" from a packed version: major in bits 16-31, minor 8-15, patch 0-7.
std::string FormatVersion(int packedVersion);
// The longest prefix of at most kMaxPresetNameBytes bytes that ends on a UTF-8
// character boundary.
std::string CutPresetName(std::string_view utf8);

struct Header
{
  std::string mVendor;
  std::string mPluginName;
  std::string mVersion;
  std::string mPresetName;
};

// Prints the document: declaration, root, the three header elements, "Preset" with its
// name and one "Param" per parameter of `plugin` (display name, values[i] with "%f"),
// with TinyXML's printer defaults (four-space indent, "\n" after every line).
std::string Print(const Header& header, const iplug::IPluginBase& plugin, const double* values);

// Whether the text is small enough in markup to be handed to the parser.
bool WithinNestingBound(std::string_view text);

// The header rules: the root element, maker, plug-in name (judged by `nameRule`),
// version element, and a "Preset" element whose first attribute is "name". Returns the
// "Preset" element (null on failure) and its name attribute's value through presetName.
const TiXmlElement* CheckHeader(const TiXmlDocument& doc, const char* vendor,
                                const std::function<bool(const char*)>& nameRule, std::string& presetName);

// The parameter rules: walks the "Param" elements of "Preset"/"Parameter" in document
// order and, for each one that names a parameter, calls apply(index, value) when its
// value is a finite number and unreadable(index) when it is absent or not. Returns false
// when "Parameter" is missing, its first child is not an element, or an element other
// than "Param" stands among them (the calls before it have been made).
bool ReadParams(const TiXmlElement& preset, const iplug::IPluginBase& plugin,
                const std::function<void(int, double)>& apply, const std::function<void(int)>& unreadable);

// The lowest parameter index whose display name equals the text exactly, or -1.
int FindParamIdxByName(const iplug::IPluginBase& plugin, const char* name);
} // namespace presetdoc
VANTREL_NAMESPACE_END

#pragma once
// Preset files: the preset document as plain text in a ".qxs" file. The preset name is
// stored in the ANSI code page (Windows-1252) so files stay interchangeable with Windows
// installs; everything else is ASCII. Written through a temporary file and a rename,
// read only from regular files, parsed in TinyXML's legacy (single-byte) encoding.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/Config.h"

class TiXmlDocument;

VANTREL_NAMESPACE_BEGIN
class Vantrel3;

// Foreign plug-in names whose preset files are accepted, ended by an empty entry.
inline constexpr const char* kAcceptedPluginNames[] = {"Vantrel2", ""};

// Preset files larger than this are not read (ours are about 1 KB).
inline constexpr std::size_t kMaxPresetFileBytes = 1 << 20;

// Preset files: reading, probing and writing.
class IXMLPreset
{
public:
  // Reads the preset file at path (UTF-8). Unless probing, the parameters of mParamList
  // first go to their defaults (when mPartialPresets is set), even if the file is then
  // refused. Modes:
  //   apply: set the file's values and store the state in preset slot 0 under the file's
  //          preset name, without OnParamChange and without informing the host;
  //   probe: only check the file and read its name;
  //   neither: set the values, restore slot 0 (OnParamChange for every parameter) and
  //          inform the host of the values (InformHostOfAppliedPreset).
  // The preset name comes back as UTF-8 (cut to 255 bytes) when presetNameOut is given.
  // A refusal in the third mode that has changed parameters all the same (the listed ones to
  // their defaults) runs the handler for each changed one and tells the host and the editor,
  // as the plug-in's own edits. whyOut receives why a file was refused, in words for the user
  // ("it does not exist"), and is emptied on success.
  bool _LoadPresetXML(Vantrel3& plugin, const char* path, std::string* presetNameOut, bool apply, bool probe,
                      std::string* whyOut = nullptr);
  // The same from the bytes of a preset file that the caller has read already (from a pipe,
  // say, which can be read only once); the same size bound applies.
  bool LoadPresetXMLBytes(Vantrel3& plugin, std::string_view bytes, std::string* presetNameOut, bool apply,
                          bool probe, std::string* whyOut = nullptr);
  // Reads the file's values into values[paramIdx] without touching the parameters. With
  // mPartialPresets the listed parameters first get their defaults; with partial as well,
  // only they are taken from the file. The preset name comes back raw (ANSI).
  bool LoadPresetXML2ParamArray(Vantrel3& plugin, const char* path, double* values, std::string* presetNameOut,
                                bool partial);
  // Writes a preset file of every parameter's current value under presetName (UTF-8,
  // stored as ANSI). False when the file could not be written; the previous file at path
  // is then left as it was, and whyOut receives why, in words for the user.
  bool SavePresetXML(Vantrel3& plugin, const char* path, const char* presetName, std::string* whyOut = nullptr);
  // The text SavePresetXML writes: every parameter's current value under presetName.
  std::string PresetXMLText(const Vantrel3& plugin, const char* presetName) const;
  // Writes folder/default.qxs under the preset name "Init"; false for an empty folder.
  bool SaveDefaultPresetXML(Vantrel3& plugin, const std::string& folder, std::string* whyOut = nullptr);
  // The name rule of both readers: the plug-in's own name, or (while mAcceptForeignNames)
  // one of mAcceptedNames; exact, case-sensitive.
  bool IsAcceptedPluginName(const Vantrel3& plugin, const char* text) const;
  // The lowest parameter index whose display name equals text exactly, or -1.
  int FindParamIdxByName(const Vantrel3& plugin, const char* text) const;

  // The parameters whose value in the last preset document applied (a preset file or a
  // restored state) was absent or not a finite number; each went to its default. Written
  // by the thread of that load or restore.
  std::vector<int> mUnreadableValues;
  std::string mPluginNameOverride;
  std::string mVersionOverride;
  const int* mParamList = nullptr;
  bool mPartialPresets = false;
  const char* const* mAcceptedNames = nullptr;
  bool mAcceptForeignNames = false;

private:
  // Both loaders: the listed parameters to their defaults, parse, use the document, and tell
  // of a refusal's changes in the load mode.
  bool LoadPreset(Vantrel3& plugin, const std::function<bool(TiXmlDocument&)>& parse, std::string* presetNameOut,
                  bool apply, bool probe, std::string* whyOut);
  // _LoadPresetXML's work once the file is parsed.
  bool UsePresetDocument(Vantrel3& plugin, const TiXmlDocument& doc, std::string* presetNameOut, bool apply,
                         bool probe, std::string* whyOut);
};
VANTREL_NAMESPACE_END

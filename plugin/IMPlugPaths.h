#pragma once
// The plug-in's folders on disk, its settings file "plugin.ini", the about text and the
// version-check page, and the UTF-8 <-> UTF-16 path conversion every file access uses.
//
// Data folder: $XDG_DATA_HOME (else $HOME/.local/share, whose missing ".local/share" is
// created below an existing home) + "/Vantrel3"; it holds "plugin.ini", the user's ".qxs"
// presets and the manual. Format folder: the data folder + "/VST3", "/VST2" or "/AAX"; it
// holds "default.qxs". Each is created one level at a time, only where its parent exists, and
// not at all under a policy that forbids it (os::UserDataPolicy). With no usable base both
// folder strings stay empty and no file operation runs.
#include <string>

#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
class Vantrel3;

// The maker's web host; the version-check page lives there.
inline constexpr const char* kMakerWebHost = "https://orvalis.example";
inline constexpr const char* kSettingsFileName = "plugin.ini";
inline constexpr const char* kHasUIKey = "HasUI";

// A UTF-16 copy of a UTF-8 path in a new array of 2n + 1 units (n = the path's length in
// bytes), terminated; invalid UTF-8 becomes U+FFFD. Free it with FreeWidePath. The first
// form only reads the caller's text; the second takes its own copy and releases it.
char16_t* UTF8PathToWide(const char* text);
char16_t* UTF8PathToWide(std::string text);
// Frees an array made by UTF8PathToWide; null is allowed.
void FreeWidePath(char16_t* path);
// The path the file system is called with. File names here are bytes, so this is the path
// exactly as given, bytes that are not UTF-8 included: a trip through UTF-16 would turn
// them into U+FFFD and name a file that does not exist.
std::string FileSystemPath(const std::string& utf8Path);

// Parses the "HasUI" value of one line of "plugin.ini": the key at the start of the
// line, "=", optional blanks, an optionally signed decimal integer (clamped to int32);
// whatever follows is ignored. Returns false when the line gives no number.
bool ParseHasUILine(const char* line, int& value);

// The plug-in's folders on disk, its settings file, the about box and the version-check page.
class IMPlugPaths
{
public:
  // Computes the data folder and the format folder and creates them when missing (unless the
  // process's user-data policy says not to).
  void InitPluginPaths();
  // Creates the data folder and the format folder where they are missing, as InitPluginPaths
  // does (a folder made since, say $XDG_DATA_HOME, now gets them); called again before every
  // save. Returns whether both exist afterwards.
  bool MakePluginFolders();
  // The user's default preset: the format folder + "/default.qxs"; empty without a folder.
  std::string DefaultPresetPath() const;
  // Creates the folder path (one level) when nothing of that name exists.
  void CreateDirectoryIfMissing(const std::string& path);
  // "HasUI" of the settings file; 1 when the file, the key or a number is missing. The
  // last line that gives a number wins.
  int ReadHasUIFromIni();
  // Shows the about text in a message box of the editor (nothing without an editor).
  void ShowAboutBox();
  // Opens the maker's version-check page with the desktop's opener while an editor
  // exists; always false (the plug-in itself sends no request).
  bool OpenUpdateCheckURL();

  // The seventeen lines of the about box, each ended by "\n".
  std::string GetAboutText() const;
  // The version-check address: the maker's web host, "/productversioncheck?product=",
  // the plug-in name without a trailing "nogpu", "&version=" and "3.0.23".
  std::string GetUpdateCheckURL() const;

  Vantrel3* mPlugin = nullptr;
  std::string mDataFolder;
  std::string mFormatFolder;
};
VANTREL_NAMESPACE_END

#pragma once
#include <string>

#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
class Vantrel3;

// The plug-in's folders on disk, its settings file, the about box and the version-check page.
class IMPlugPaths
{
public:
  // Computes the data folder and the format folder and creates them when missing.
  void InitPluginPaths();
  // Creates the folder path when nothing of that name exists.
  void CreateDirectoryIfMissing(const std::string& path);
  // "HasUI" of the settings file; 1 when the file, the key or a number is missing.
  int ReadHasUIFromIni();
  // Shows the about text in a message box of the editor.
  void ShowAboutBox();
  // Opens the maker's version-check page; always false.
  bool OpenUpdateCheckURL();

  Vantrel3* mPlugin = nullptr;
  std::string mDataFolder;
  std::string mFormatFolder;
};
VANTREL_NAMESPACE_END

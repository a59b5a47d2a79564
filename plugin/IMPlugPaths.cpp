#include "plugin/IMPlugPaths.h"

VANTREL_NAMESPACE_BEGIN
void IMPlugPaths::InitPluginPaths() {}

void IMPlugPaths::CreateDirectoryIfMissing(const std::string& /*path*/) {}

int IMPlugPaths::ReadHasUIFromIni()
{
  return 1;
}

void IMPlugPaths::ShowAboutBox() {}

bool IMPlugPaths::OpenUpdateCheckURL()
{
  return false;
}
VANTREL_NAMESPACE_END

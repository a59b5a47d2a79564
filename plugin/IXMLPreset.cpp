#include "plugin/IXMLPreset.h"

VANTREL_NAMESPACE_BEGIN
bool IXMLPreset::_LoadPresetXML(Vantrel3& /*plugin*/, const char* /*path*/, std::string* /*presetNameOut*/,
                                bool /*apply*/, bool /*probe*/)
{
  return false;
}

bool IXMLPreset::SavePresetXML(Vantrel3& /*plugin*/, const char* /*path*/, const char* /*presetName*/)
{
  return false;
}

bool IXMLPreset::SaveDefaultPresetXML(Vantrel3& /*plugin*/, const std::string& /*folder*/)
{
  return false;
}
VANTREL_NAMESPACE_END
